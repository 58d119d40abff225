#include "host/sysop/key_sequences.h"

namespace host {
namespace {

constexpr char32_t escape = 0x1B;
constexpr char32_t fallbackPrefix = 0x06; // Ctrl+F

bool isCharacter(const TerminalInput& input, char32_t character)
{
    return input.kind == TerminalInput::Kind::character && input.value == character;
}

// The function key number of a digit key, 1 to 9 and 0 for 10; nothing for other input.
std::optional<int> functionKeyNumberOf(const TerminalInput& input)
{
    if (input.kind != TerminalInput::Kind::character || input.value < U'0' || input.value > U'9')
        return std::nullopt;
    return input.value == U'0' ? pcFunctionKeyCount : static_cast<int>(input.value - U'0');
}

std::optional<KeyModifier> modifierOf(const TerminalInput& input)
{
    if (input.kind != TerminalInput::Kind::character)
        return std::nullopt;
    switch (input.value) {
    case U's':
    case U'S':
        return KeyModifier::shift;
    case U'c':
    case U'C':
        return KeyModifier::ctrl;
    case U'a':
    case U'A':
        return KeyModifier::alt;
    default:
        return std::nullopt;
    }
}

std::optional<PcKey> singleKey(const TerminalInput& input)
{
    switch (input.kind) {
    case TerminalInput::Kind::character:
        return pcKeyForCharacter(static_cast<char32_t>(input.value));
    case TerminalInput::Kind::cursesKey:
        return pcKeyForCursesKey(static_cast<int>(input.value));
    case TerminalInput::Kind::resize:
        break;
    }
    return std::nullopt;
}

void append(std::vector<PcKey>& keys, std::optional<PcKey> key)
{
    if (key)
        keys.push_back(*key);
}

} // namespace

std::vector<PcKey> KeySequenceDecoder::decode(const TerminalInput& input)
{
    std::vector<PcKey> keys;
    decodeInto(input, keys);
    return keys;
}

std::optional<PcKey> KeySequenceDecoder::endOfInput()
{
    if (m_state != State::afterEscape)
        return std::nullopt;
    m_state = State::plain;
    return pcKeyForCharacter(escape);
}

void KeySequenceDecoder::decodeInto(const TerminalInput& input, std::vector<PcKey>& keys)
{
    switch (m_state) {
    case State::afterEscape:
        m_state = State::plain;
        if (input.kind == TerminalInput::Kind::character) {
            if (std::optional<PcKey> alt = pcAltKey(static_cast<char32_t>(input.value))) {
                keys.push_back(*alt);
                return;
            }
        }
        append(keys, pcKeyForCharacter(escape));
        decodeInto(input, keys);
        return;
    case State::afterPrefix:
        decodeAfterPrefix(input, keys);
        return;
    case State::afterModifier:
        decodeAfterModifier(input, keys);
        return;
    case State::plain:
        break;
    }
    if (isCharacter(input, escape))
        m_state = State::afterEscape;
    else if (isCharacter(input, fallbackPrefix))
        m_state = State::afterPrefix;
    else
        append(keys, singleKey(input));
}

void KeySequenceDecoder::decodeAfterPrefix(const TerminalInput& input, std::vector<PcKey>& keys)
{
    m_state = State::plain;
    if (isCharacter(input, fallbackPrefix)) {
        append(keys, pcKeyForCharacter(fallbackPrefix));
    } else if (std::optional<int> number = functionKeyNumberOf(input)) {
        keys.push_back(pcFunctionKey(*number, KeyModifier::none));
    } else if (std::optional<KeyModifier> modifier = modifierOf(input)) {
        m_modifier = *modifier;
        m_state = State::afterModifier;
    } else if (!isCharacter(input, escape)) {
        decodeInto(input, keys);
    }
}

void KeySequenceDecoder::decodeAfterModifier(const TerminalInput& input, std::vector<PcKey>& keys)
{
    m_state = State::plain;
    if (std::optional<int> number = functionKeyNumberOf(input)) {
        keys.push_back(pcFunctionKey(*number, m_modifier));
        return;
    }
    if (m_modifier == KeyModifier::alt && input.kind == TerminalInput::Kind::character) {
        if (std::optional<PcKey> alt = pcAltKey(static_cast<char32_t>(input.value))) {
            keys.push_back(*alt);
            return;
        }
    }
    if (!isCharacter(input, escape))
        decodeInto(input, keys);
}

} // namespace host
