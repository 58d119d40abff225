// The `utf8` line option: the caller's terminal speaks UTF-8 while the program speaks
// code page 437. Output bytes from 80h up become the UTF-8 of their glyphs; the control
// bytes and ASCII below them pass unchanged, since the caller's terminal must still see
// CR, LF, BS and the ESC of every ANSI sequence as controls. Input is decoded into code
// points and each one mapped back to the byte whose glyph it is, or to '?' when code page
// 437 has no such glyph or the UTF-8 is malformed.
#pragma once

#include <cstdint>

#include "host/line/line_queue.h"

namespace host {

class Utf8Translation {
public:
    void encode(std::uint8_t cp437Byte, ByteQueue& utf8Out) const;
    // Takes the caller's bytes one at a time: a character may arrive split across reads.
    void decode(std::uint8_t utf8Byte, ByteQueue& cp437Out);
    // At the end of a text: a sequence still open stands for one unknown character.
    void finish(ByteQueue& cp437Out);

private:
    void startSequence(std::uint8_t leadByte, ByteQueue& cp437Out);
    void finishSequence(ByteQueue& cp437Out);

    char32_t m_codePoint = 0;
    char32_t m_smallestCodePoint = 0;
    int m_continuationsLeft = 0;
};

} // namespace host
