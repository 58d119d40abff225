#include "pc/runtime_files.h"

#include <algorithm>

namespace pc {

namespace {

constexpr std::size_t textBufferBytes = 128;
// The last bytes of a file that append searches for an end-of-file mark.
constexpr std::uint16_t endMarkWindowBytes = 128;
constexpr int endOfFileMark = 0x1A; // Ctrl-Z
constexpr int carriageReturn = 0x0D;
constexpr int lineFeed = 0x0A;
constexpr int noChar = -1;

void check(Dos& dos, std::uint16_t dosErrorCode)
{
    if (dosErrorCode != dosError::none)
        dos.runtimeError(dosErrorCode);
}

} // namespace

RecordFile::~RecordFile()
{
    if (m_open)
        m_dos.close(m_handle);
}

void RecordFile::reset(std::uint8_t mode)
{
    check(m_dos, tryReset(mode));
}

std::uint16_t RecordFile::tryReset(std::uint8_t mode)
{
    if (m_open)
        close();
    std::uint16_t error = m_dos.open(m_path.view(), mode, m_handle);
    m_open = error == dosError::none;
    return error;
}

void RecordFile::rewrite()
{
    if (m_open)
        close();
    check(m_dos, m_dos.create(m_path.view(), m_handle));
    m_open = true;
}

void RecordFile::read(void* record)
{
    if (!tryRead(record))
        m_dos.runtimeError(runtimeError::diskReadError);
}

bool RecordFile::tryRead(void* record)
{
    if (!m_open)
        m_dos.runtimeError(runtimeError::fileNotOpen);
    std::uint16_t transferred = 0;
    check(m_dos, m_dos.read(m_handle, record, m_recordBytes, transferred));
    return transferred == m_recordBytes;
}

void RecordFile::write(const void* record)
{
    if (!m_open)
        m_dos.runtimeError(runtimeError::fileNotOpen);
    // A write of no bytes would cut the file instead.
    if (m_recordBytes == 0)
        return;
    std::uint16_t transferred = 0;
    check(m_dos, m_dos.write(m_handle, record, m_recordBytes, transferred));
    if (transferred < m_recordBytes)
        m_dos.runtimeError(runtimeError::diskWriteError);
}

void RecordFile::commit()
{
    if (!m_open)
        m_dos.runtimeError(runtimeError::fileNotOpen);
    check(m_dos, m_dos.commitFile(m_handle));
}

void RecordFile::truncate()
{
    if (!m_open)
        m_dos.runtimeError(runtimeError::fileNotOpen);
    check(m_dos, m_dos.truncate(m_handle));
}

void RecordFile::close()
{
    if (!m_open)
        m_dos.runtimeError(runtimeError::fileNotOpen);
    m_open = false;
    check(m_dos, m_dos.close(m_handle));
}

// Runs while a program end unwinds, so nothing here may end the program again: what is
// still buffered is written if it can be, and errors are let go.
TextFile::~TextFile()
{
    if (m_mode == Mode::writing && !m_buffer.empty()) {
        std::uint16_t transferred = 0;
        m_dos.write(m_handle, m_buffer.data(), static_cast<std::uint16_t>(m_buffer.size()), transferred);
    }
    if (m_mode != Mode::closed)
        m_dos.close(m_handle);
}

void TextFile::prepareToOpen()
{
    if (!m_assigned)
        m_dos.runtimeError(runtimeError::fileNotAssigned);
    if (isOpen())
        close();
}

void TextFile::opened(Mode mode, std::uint16_t handle)
{
    m_mode = mode;
    m_handle = handle;
    m_buffer.clear();
    m_bufferPos = 0;
    m_atEnd = false;
}

// Text files are read with read access only, whatever mode record files use, so that a
// read-only settings file can be read.
void TextFile::reset()
{
    prepareToOpen();
    std::uint16_t handle = 0;
    check(m_dos, m_dos.open(m_path.view(), openMode::readOnly, handle));
    opened(Mode::reading, handle);
}

void TextFile::rewrite()
{
    prepareToOpen();
    std::uint16_t handle = 0;
    check(m_dos, m_dos.create(m_path.view(), handle));
    opened(Mode::writing, handle);
}

void TextFile::append(std::uint8_t mode)
{
    check(m_dos, tryAppend(mode));
}

std::uint16_t TextFile::tryAppend(std::uint8_t mode)
{
    prepareToOpen();
    std::uint16_t handle = 0;
    if (std::uint16_t error = m_dos.open(m_path.view(), mode, handle))
        return error;
    opened(Mode::writing, handle);
    cutAtEndOfFileMark();
    check(m_dos, m_dos.writeAtEnd(m_handle));
    return dosError::none;
}

// Whoever wrote the file may have ended it with Ctrl-Z; text appended after the mark
// would be invisible to every reader, so the file is cut there first.
void TextFile::cutAtEndOfFileMark()
{
    std::uint32_t sizeBytes = 0;
    check(m_dos, m_dos.seek(m_handle, 0, SeekOrigin::end, sizeBytes));
    auto windowBytes = static_cast<std::uint16_t>(std::min<std::uint32_t>(sizeBytes, endMarkWindowBytes));
    std::uint32_t windowStart = sizeBytes - windowBytes;
    std::uint32_t position = 0;
    check(m_dos, m_dos.seek(m_handle, static_cast<std::int32_t>(windowStart), SeekOrigin::start, position));
    char window[endMarkWindowBytes];
    std::uint16_t transferred = 0;
    check(m_dos, m_dos.read(m_handle, window, windowBytes, transferred));
    const char* mark = std::find(window, window + transferred, static_cast<char>(endOfFileMark));
    if (mark != window + transferred) {
        auto markOffset = static_cast<std::int32_t>(windowStart + static_cast<std::uint32_t>(mark - window));
        check(m_dos, m_dos.seek(m_handle, markOffset, SeekOrigin::start, position));
        check(m_dos, m_dos.truncate(m_handle));
    }
    check(m_dos, m_dos.seek(m_handle, 0, SeekOrigin::end, position));
}

void TextFile::requireInput() const
{
    if (m_mode == Mode::closed)
        m_dos.runtimeError(runtimeError::fileNotOpen);
    if (m_mode != Mode::reading)
        m_dos.runtimeError(runtimeError::fileNotOpenForInput);
}

void TextFile::requireOutput() const
{
    if (m_mode == Mode::closed)
        m_dos.runtimeError(runtimeError::fileNotOpen);
    if (m_mode != Mode::writing)
        m_dos.runtimeError(runtimeError::fileNotOpenForOutput);
}

int TextFile::peekChar()
{
    if (m_atEnd)
        return noChar;
    if (m_bufferPos == m_buffer.size()) {
        m_buffer.resize(textBufferBytes);
        std::uint16_t transferred = 0;
        check(m_dos, m_dos.read(m_handle, m_buffer.data(), textBufferBytes, transferred));
        m_buffer.resize(transferred);
        m_bufferPos = 0;
    }
    int c = m_bufferPos < m_buffer.size() ? static_cast<std::uint8_t>(m_buffer[m_bufferPos]) : noChar;
    if (c == noChar || c == endOfFileMark) {
        m_atEnd = true;
        return noChar;
    }
    return c;
}

int TextFile::nextChar()
{
    int c = peekChar();
    if (c != noChar)
        ++m_bufferPos;
    return c;
}

base::ShortString TextFile::readLine(std::size_t maxLength)
{
    requireInput();
    maxLength = std::min(maxLength, base::ShortString::maxLength);
    base::ShortString line;
    for (int c = peekChar(); line.length() < maxLength && c != noChar && c != carriageReturn; c = peekChar())
        line += static_cast<char>(nextChar());
    int c = nextChar();
    while (c != noChar && c != carriageReturn)
        c = nextChar();
    if (c == carriageReturn && peekChar() == lineFeed)
        nextChar();
    return line;
}

bool TextFile::eof()
{
    requireInput();
    return peekChar() == noChar;
}

void TextFile::write(std::string_view text)
{
    requireOutput();
    for (char c : text) {
        m_buffer += c;
        if (m_buffer.size() == textBufferBytes)
            flush();
    }
}

void TextFile::flush()
{
    if (m_buffer.empty())
        return;
    auto count = static_cast<std::uint16_t>(m_buffer.size());
    std::uint16_t transferred = 0;
    check(m_dos, m_dos.write(m_handle, m_buffer.data(), count, transferred));
    if (transferred < count)
        m_dos.runtimeError(runtimeError::diskWriteError);
    m_buffer.clear();
}

void TextFile::close()
{
    if (m_mode == Mode::closed)
        m_dos.runtimeError(runtimeError::fileNotOpen);
    if (m_mode == Mode::writing)
        flush();
    m_mode = Mode::closed;
    check(m_dos, m_dos.close(m_handle));
}

} // namespace pc
