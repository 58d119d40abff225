// The run-time library's files: record files of a fixed record size and DOS text files.
//
// Their operations do not return errors: the first one that fails ends the program with a
// run-time error whose number is the DOS error code, 100 for a read that comes up short
// or 101 for a write that does.
#pragma once

#include <cstdint>
#include <string>

#include "base/short_string.h"
#include "pc/dos.h"

namespace pc {

class RecordFile {
public:
    RecordFile(Dos& dos, base::ShortString path, std::uint16_t recordBytes)
        : m_dos(dos)
        , m_path(std::move(path))
        , m_recordBytes(recordBytes)
    {
    }
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    void reset(std::uint8_t mode = openMode::readWrite); // open an existing file
    // Opens as reset does, but gives the DOS error back instead of ending the program with
    // it, as the run-time library does with its I/O checking off.
    std::uint16_t tryReset(std::uint8_t mode);
    void rewrite(); // create anew, cut to nothing
    void read(void* record); // one whole record
    // Reads one record as read does, but gives a read that came up short back as false
    // instead of ending the program with run-time error 100: a file another program is
    // rewriting may be short for a moment. DOS errors still end the program.
    bool tryRead(void* record);
    void write(const void* record);
    void truncate(); // cut the file after the current record
    // What was written is on the disk when it returns (DOS's commit file).
    void commit();
    void close();
    bool isOpen() const { return m_open; }

private:
    Dos& m_dos;
    base::ShortString m_path;
    std::uint16_t m_recordBytes;
    std::uint16_t m_handle = 0;
    bool m_open = false;
};

// A DOS text file. Lines end at CR, optionally followed by LF (a lone LF is an ordinary
// character); Ctrl-Z ends the file. Output is buffered and reaches the file when the
// buffer fills and at close.
class TextFile {
public:
    TextFile(Dos& dos)
        : m_dos(dos)
    {
    }
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void assign(base::ShortString path)
    {
        m_path = std::move(path);
        m_assigned = true;
    }
    void reset(); // open for reading
    void rewrite(); // create empty for writing
    // Open for writing at the end; a Ctrl-Z in the last 128 bytes first cuts the file at
    // the first such mark. Every write then goes to the end of the file as it stands at
    // that moment, so that what another writer added meanwhile is kept. The file must
    // exist: a missing one ends the program with run-time error 2, as on DOS (test for it
    // with doorkit::fileExists, or create it with rewrite or Dos::createNew). `mode` is
    // the open's access and sharing mode: openMode::denyWrite added holds the file alone
    // against every other such open until close (doorkit/shared_text.h builds on it).
    void append(std::uint8_t mode = openMode::readWrite);
    // Opens as append does, but gives the open's DOS error back (2 for a missing file, 32
    // for one another writer holds) instead of ending the program with it.
    std::uint16_t tryAppend(std::uint8_t mode);

    // Reads the rest of the current line up to `maxLength` characters, then skips to the
    // start of the next line. At the end of the file it gives an empty string.
    base::ShortString readLine(std::size_t maxLength);
    bool eof();

    void write(std::string_view text);
    void close();
    bool isOpen() const { return m_mode != Mode::closed; }

private:
    enum class Mode { closed, reading, writing };
    // Before an open: the file must be assigned, and one still open is closed first.
    void prepareToOpen();
    void opened(Mode mode, std::uint16_t handle);
    void requireInput() const;
    void requireOutput() const;
    int nextChar(); // -1 at the end of the file or at Ctrl-Z
    int peekChar();
    void cutAtEndOfFileMark();
    void flush();

    Dos& m_dos;
    base::ShortString m_path;
    bool m_assigned = false;
    Mode m_mode = Mode::closed;
    std::uint16_t m_handle = 0;
    std::string m_buffer; // the bytes read and not yet taken, or the bytes to write
    std::size_t m_bufferPos = 0;
    bool m_atEnd = false;
};

} // namespace pc
