#include "host/line/line_utf8.h"

#include <string>

#include "host/cp437.h"

namespace host {
namespace {

constexpr std::uint8_t firstNonAsciiByte = 0x80;
constexpr std::uint8_t replacementByte = '?';

constexpr std::uint8_t continuationTagMask = 0xC0;
constexpr std::uint8_t continuationTag = 0x80;
constexpr char32_t continuationPayloadMask = 0x3F;
constexpr unsigned continuationPayloadBits = 6;

struct LeadByteForm {
    std::uint8_t tagMask;
    std::uint8_t tag;
    int continuations;
    // The smallest code point that needs this many bytes; anything less is an overlong
    // form, which a decoder must refuse, or one character could hide behind another.
    char32_t smallestCodePoint;
};

constexpr LeadByteForm leadByteForms[] = {
    { 0xE0, 0xC0, 1, 0x80 },
    { 0xF0, 0xE0, 2, 0x800 },
    { 0xF8, 0xF0, 3, 0x10000 },
};

constexpr char32_t firstSurrogate = 0xD800;
constexpr char32_t lastSurrogate = 0xDFFF;
constexpr char32_t lastCodePoint = 0x10FFFF;

bool isContinuation(std::uint8_t byte)
{
    return (byte & continuationTagMask) == continuationTag;
}

bool isScalarValue(char32_t codePoint)
{
    return codePoint <= lastCodePoint && (codePoint < firstSurrogate || codePoint > lastSurrogate);
}

} // namespace

void Utf8Translation::encode(std::uint8_t cp437Byte, ByteQueue& utf8Out) const
{
    if (cp437Byte < firstNonAsciiByte) {
        utf8Out.push(cp437Byte);
        return;
    }
    std::string text;
    appendUtf8(text, cp437ToUnicode(cp437Byte));
    for (char c : text)
        utf8Out.push(static_cast<std::uint8_t>(c));
}

void Utf8Translation::decode(std::uint8_t utf8Byte, ByteQueue& cp437Out)
{
    if (m_continuationsLeft > 0) {
        if (isContinuation(utf8Byte)) {
            m_codePoint = (m_codePoint << continuationPayloadBits) | (utf8Byte & continuationPayloadMask);
            if (--m_continuationsLeft == 0)
                finishSequence(cp437Out);
            return;
        }
        // A sequence cut short stands for one unknown character; the byte that cut it
        // begins whatever comes next.
        m_continuationsLeft = 0;
        cp437Out.push(replacementByte);
    }
    if (utf8Byte < firstNonAsciiByte)
        cp437Out.push(utf8Byte);
    else
        startSequence(utf8Byte, cp437Out);
}

void Utf8Translation::finish(ByteQueue& cp437Out)
{
    if (m_continuationsLeft > 0)
        cp437Out.push(replacementByte);
    m_continuationsLeft = 0;
}

void Utf8Translation::startSequence(std::uint8_t leadByte, ByteQueue& cp437Out)
{
    for (const LeadByteForm& form : leadByteForms) {
        if ((leadByte & form.tagMask) == form.tag) {
            m_codePoint = leadByte & static_cast<std::uint8_t>(~form.tagMask);
            m_continuationsLeft = form.continuations;
            m_smallestCodePoint = form.smallestCodePoint;
            return;
        }
    }
    cp437Out.push(replacementByte);
}

void Utf8Translation::finishSequence(ByteQueue& cp437Out)
{
    std::optional<std::uint8_t> byte;
    if (m_codePoint >= m_smallestCodePoint && isScalarValue(m_codePoint))
        byte = unicodeToCp437(m_codePoint);
    cp437Out.push(byte.value_or(replacementByte));
}

} // namespace host
