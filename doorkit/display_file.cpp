#include "doorkit/display_file.h"

#include <cstdint>

#include "doorkit/ansi_echo.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_session.h"
#include "pc/pc.h"

namespace doorkit {

namespace {

constexpr char escape = '\x1B';
constexpr char endOfFileMark = '\x1A';
constexpr std::size_t textChunkLength = 250;
// The longest escape sequence kept: a longer one is no sequence a terminal knows, and what
// was read of it is dropped.
constexpr std::size_t sequenceMaxLength = 32;

bool isMissing(std::uint16_t error)
{
    return error == pc::dosError::fileNotFound || error == pc::dosError::pathNotFound;
}

// The file's bytes, one at a time, read a block at a time; -1 at the end or at Ctrl-Z.
class FileBytes {
public:
    FileBytes(pc::Dos& dos, std::uint16_t handle)
        : m_dos(dos)
        , m_handle(handle)
    {
    }

    int next()
    {
        if (m_ended)
            return -1;
        if (m_position == m_filled) {
            std::uint16_t transferred = 0;
            if (std::uint16_t error = m_dos.read(m_handle, m_block, sizeof m_block, transferred))
                m_dos.runtimeError(error);
            m_filled = transferred;
            m_position = 0;
        }
        if (m_filled == 0 || m_block[m_position] == endOfFileMark) {
            m_ended = true;
            return -1;
        }
        return static_cast<unsigned char>(m_block[m_position++]);
    }

private:
    pc::Dos& m_dos;
    std::uint16_t m_handle;
    char m_block[512] = {};
    std::uint16_t m_filled = 0;
    std::uint16_t m_position = 0;
    bool m_ended = false;
};

// Writes the file's text through the colour codes and its escape sequences through the
// ANSI echo (or nowhere, for a plain-text caller), pausing after each page of the caller's rows.
class DisplayWriter {
public:
    explicit DisplayWriter(bool sendSequences)
        : m_sendSequences(sendSequences)
        , m_pageRows(doorSession().callerRows > 1 ? doorSession().callerRows - 1 : 1)
        , m_columns(doorSession().callerColumns > 0 ? doorSession().callerColumns : 80)
    {
    }

    void show(FileBytes& bytes)
    {
        for (int ch = bytes.next(); ch >= 0; ch = bytes.next()) {
            if (ch >= ' ' && m_column == m_columns) {
                // The caller's terminal wraps here: the line takes another row.
                m_column = 0;
                endRow();
            }
            // The page is full: the pause waits before more comes, never at the end.
            if (m_rowsOnPage == m_pageRows) {
                flushText();
                pausePrompt();
                m_rowsOnPage = 0;
            }
            if (ch == escape) {
                flushText();
                takeSequence(bytes);
                continue;
            }
            m_text += static_cast<char>(ch);
            if (ch == '\n') {
                flushText();
                m_column = 0;
                endRow();
            } else if (ch == '\r') {
                m_column = 0;
            } else if (ch >= ' ') {
                ++m_column;
            }
            if (m_text.length() >= textChunkLength)
                flushText();
        }
        flushText();
    }

private:
    void flushText()
    {
        if (!m_text.empty())
            writeCoded(m_text);
        m_text = base::ShortString();
    }

    void endRow() { ++m_rowsOnPage; }

    // ESC [ parameters and a final byte (40h to 7Eh), or ESC and one byte.
    void takeSequence(FileBytes& bytes)
    {
        base::ShortString sequence = base::ShortString::ofChar(escape);
        int ch = bytes.next();
        if (ch < 0)
            return;
        sequence += static_cast<char>(ch);
        if (ch == '[') {
            do {
                ch = bytes.next();
                if (ch < 0 || sequence.length() >= sequenceMaxLength)
                    return;
                sequence += static_cast<char>(ch);
            } while (ch < 0x40 || ch > 0x7E);
        }
        if (m_sendSequences)
            echoAnsi(sequence);
    }

    bool m_sendSequences;
    std::uint8_t m_pageRows;
    std::uint8_t m_columns;
    std::uint8_t m_rowsOnPage = 0;
    // Printable characters since the line began, as the caller's terminal places them.
    std::uint8_t m_column = 0;
    base::ShortString m_text;
};

} // namespace

DisplayFileResult showDisplayFile(const base::ShortString& baseName)
{
    pc::Dos& dos = pc::dos();
    const bool ansi = doorSession().ansiMode();
    const char* const extensions[] = { ansi ? ".ANS" : ".ASC", ansi ? ".ASC" : ".ANS" };
    for (const char* extension : extensions) {
        std::uint16_t handle = 0;
        std::uint16_t error = dos.open((baseName + extension).view(), pc::openMode::readOnly, handle);
        if (isMissing(error))
            continue;
        if (error != pc::dosError::none)
            dos.runtimeError(error);
        FileBytes bytes(dos, handle);
        DisplayWriter(ansi).show(bytes);
        dos.close(handle);
        return DisplayFileResult::shown;
    }
    return DisplayFileResult::missing;
}

} // namespace doorkit
