// The file calls as the program makes them: each keeps its outcome as the last file call's,
// so that a run-time error raised on a failed call can name, in the BBS's log, the file and
// what was being done to it. Only the log gets that: a sysop whose door ends on "file
// access denied" must learn which file its user may not open, and the local screen keeps
// the run-time library's own line.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>

#include "pc/dos.h"

namespace pc {

namespace {

constexpr std::uint8_t accessMask = 0x07;

std::string_view accessText(std::uint8_t mode)
{
    switch (mode & accessMask) {
    case openMode::readOnly:
        return "for reading";
    case openMode::writeOnly:
        return "for writing";
    case openMode::readWrite:
        return "for reading and writing";
    default:
        return "with an access code DOS does not have";
    }
}

} // namespace

std::uint16_t Dos::noted(std::uint16_t error, std::string_view doing, const std::string& file, std::string_view how)
{
    std::string reason = std::exchange(m_refusalReason, {});
    if (error == dosError::none) {
        m_lastFailedCall.reset();
        return error;
    }
    std::string description = std::string(doing) + ' ' + file;
    if (!how.empty())
        description += ' ' + std::string(how);
    if (!reason.empty())
        description += ": " + reason;
    m_lastFailedCall = FailedFileCall { error, std::move(description) };
    return error;
}

std::string Dos::hostPathOf(std::string_view path) const
{
    ResolvedPath resolved = resolveDosPath(m_config.drives, path);
    if (resolved.error)
        return std::string(path);
    // A relative path is relative to the current directory, which the log's reader lacks.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(resolved.hostPath, error);
    return error ? resolved.hostPath : absolute.lexically_normal().string();
}

// The name the host gives the handle's open file: after a rename or a removal it is still
// the file that the handle was opened on.
std::string Dos::hostFileOf(std::uint16_t handle) const
{
    int descriptor = descriptorOf(handle);
    if (descriptor < 0)
        return "handle " + std::to_string(handle);
    std::array<char, 4096> name {};
    std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= name.size())
        return "handle " + std::to_string(handle);
    return std::string(name.data(), static_cast<std::size_t>(length));
}

std::string Dos::logReportLine(std::string_view line, int errorNumber) const
{
    if (!m_lastFailedCall || m_lastFailedCall->error != errorNumber)
        return std::string(line);
    return std::string(line) + " (" + m_lastFailedCall->description + ")";
}

// A look-up that finds nothing is the program's existence test, no failure: it only ends
// what an earlier call noted.
std::uint16_t Dos::getAttributes(std::string_view path, std::uint8_t& attributes)
{
    m_lastFailedCall.reset();
    return lookUpAttributes(path, attributes);
}

std::uint16_t Dos::open(std::string_view path, std::uint8_t mode, std::uint16_t& handle)
{
    std::uint16_t error = openFile(path, mode, handle);
    return noted(error, "opening", error ? hostPathOf(path) : std::string(), accessText(mode));
}

std::uint16_t Dos::create(std::string_view path, std::uint16_t& handle)
{
    std::uint16_t error = createFile(path, handle);
    return noted(error, "creating", error ? hostPathOf(path) : std::string());
}

std::uint16_t Dos::createNew(std::string_view path, std::uint16_t& handle)
{
    std::uint16_t error = createNewFile(path, handle);
    return noted(error, "creating", error ? hostPathOf(path) : std::string());
}

std::uint16_t Dos::read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& transferred)
{
    std::uint16_t error = readFile(handle, buffer, count, transferred);
    return noted(error, "reading", error ? hostFileOf(handle) : std::string());
}

std::uint16_t Dos::write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& transferred)
{
    std::uint16_t error = writeFile(handle, buffer, count, transferred);
    return noted(error, "writing", error ? hostFileOf(handle) : std::string());
}

std::uint16_t Dos::truncate(std::uint16_t handle)
{
    std::uint16_t error = truncateFile(handle);
    return noted(error, "cutting", error ? hostFileOf(handle) : std::string());
}

std::uint16_t Dos::createReplacement(std::string_view path, std::uint16_t& handle)
{
    std::uint16_t error = createReplacementFile(path, handle);
    return noted(error, "creating the new file to replace", error ? hostPathOf(path) : std::string());
}

// The replacement's handle is gone once the call returns, so its file is named first.
std::uint16_t Dos::commitReplacement(std::uint16_t handle)
{
    auto replacement = m_replacements.find(handle);
    std::string target = replacement == m_replacements.end() ? hostFileOf(handle) : replacement->second.target;
    return noted(commitReplacementFile(handle), "putting the new file in place of", target);
}

std::uint16_t Dos::remove(std::string_view path)
{
    std::uint16_t error = removeFile(path);
    return noted(error, "removing", error ? hostPathOf(path) : std::string());
}

} // namespace pc
