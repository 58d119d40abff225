#include "host/sysop/screen_dump.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/sysop/text_page.h"
#include "pc/dos_unique_file.h"

namespace host {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr mode_t dumpFileMode = 0644;

void appendHexByte(std::string& text, std::uint8_t byte)
{
    text += hexDigits[byte >> 4];
    text += hexDigits[byte & 0x0F];
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Returns 0, or the errno of the step that failed.
int writeFileAtomically(const std::string& path, const std::string& text)
{
    std::string directory, stem, temporaryPath;
    pc::splitPath(path, directory, stem);
    int fd = pc::createUniqueFile(directory, stem, pc::randomUniqueNumber, temporaryPath);
    if (fd < 0)
        return errno;
    // The file is its owner's alone until it is whole (createUniqueFile's 0600).
    errno = 0;
    int error = writeAll(fd, text) ? 0 : (errno != 0 ? errno : EIO);
    if (error == 0 && ::fchmod(fd, pc::lessTheUmask(dumpFileMode)) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporaryPath.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporaryPath.c_str());
    return error;
}

} // namespace

std::string formatScreenDump(const pc::Memory& memory, const pc::Bios& bios)
{
    TextPage page(memory, bios);
    std::string text;
    for (int row = 0; row < page.rows(); ++row) {
        for (int column = 0; column < textColumns; ++column)
            appendUtf8(text, cp437ToUnicode(page.cell(row, column).character));
        text += '\n';
    }
    text += '\n';
    for (int row = 0; row < page.rows(); ++row) {
        for (int column = 0; column < textColumns; ++column)
            appendHexByte(text, page.cell(row, column).attribute);
        text += '\n';
    }
    text += "cursor " + std::to_string(bios.cursorColumn() + 1) + " " + std::to_string(bios.cursorRow() + 1) + "\n";
    return text;
}

void ScreenDump::atExit()
{
    int error = writeFileAtomically(m_path, formatScreenDump(m_memory, m_bios));
    if (error != 0)
        m_failures.report("cannot write the screen dump " + m_path + ": " + std::strerror(error));
}

} // namespace host
