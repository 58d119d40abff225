// Files by handle on the host file system, with DOS's open modes, error codes and its
// read-only attribute.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "pc/dos.h"
#include "pc/dos_unique_file.h"
#include "pc/followed_links.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint8_t accessMask = 0x07;
constexpr std::uint8_t sharingMask = 0x70;
constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t permissionBits = 07777;
constexpr mode_t newFilePermissions = 0666; // less the umask, as for any new file
constexpr std::uint32_t largestPosition = 0xFFFFFFFF;
// The status flags of an open file once it is known to be one: none, so O_NONBLOCK goes
// (DOS opens nothing for appending or direct transfers).
constexpr int statusFlagsOfAFile = 0;
// A replacement's file younger than this may still be written by a run on its way.
constexpr std::chrono::seconds staleReplacementAge { 60 };
constexpr int noLock = 0;
// Tries at a locked open whose file is replaced under its name each time it is locked.
constexpr int lockAttempts = 16;

std::uint16_t dosErrorOf(int hostError)
{
    switch (hostError) {
    case ENOENT:
        return dosError::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return dosError::pathNotFound;
    case EMFILE:
    case ENFILE:
        return dosError::tooManyOpenFiles;
    case EBADF:
        return dosError::invalidHandle;
    case EEXIST:
        return dosError::fileExists;
    default:
        return dosError::accessDenied;
    }
}

std::uint16_t lastDosError()
{
    return dosErrorOf(errno);
}

// The handle is open, so a host that calls it bad means it was not opened for this
// direction of transfer, which DOS refuses as access denied.
std::uint16_t lastTransferError()
{
    return errno == EBADF ? dosError::accessDenied : lastDosError();
}

// DOS's read-only attribute stands for a file that nobody may write, and it binds root too.
bool isReadOnly(const struct stat& info)
{
    return (info.st_mode & anyWriteBit) == 0;
}

// What the path names, links followed: from the look-up when it already knows.
bool statOf(const ResolvedPath& resolved, struct stat& info)
{
    if (resolved.entry) {
        info = *resolved.entry;
        return true;
    }
    return ::stat(resolved.hostPath.c_str(), &info) == 0;
}

int hostAccessFlags(std::uint8_t access)
{
    switch (access) {
    case openMode::writeOnly:
        return O_WRONLY;
    case openMode::readWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

// The advisory lock that stands for an open's part in DOS's file sharing: only a mode
// that denies others something takes one.
int sharingLockOf(std::uint8_t mode)
{
    std::uint8_t sharing = mode & sharingMask;
    bool denies = sharing == openMode::denyAll || sharing == openMode::denyWrite || sharing == openMode::denyRead;
    return denies ? LOCK_EX : noLock;
}

// The host would cut a write that runs past the process's file size limit where the limit
// lies: a record written over an old one would be left half new, half old. Such a write
// is refused whole instead, as the limit refuses the first byte past it.
bool cutBySizeLimit(int descriptor, std::size_t count)
{
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    struct stat info;
    int flags = ::fcntl(descriptor, F_GETFL);
    off_t from = (flags >= 0 && (flags & O_APPEND) && ::fstat(descriptor, &info) == 0)
        ? info.st_size
        : ::lseek(descriptor, 0, SEEK_CUR);
    return from >= 0 && static_cast<rlim_t>(from) + count > limit.rlim_cur;
}

// A disk or a quota that has no room left, where writing over blocks the file already has
// may still work.
bool isNoRoom(int hostError)
{
    return hostError == ENOSPC || hostError == EDQUOT;
}

} // namespace

// Every path call ends the look-up that getAttributes left, and only a call that opens,
// creates or removes the very path it looked up takes it.
ResolvedPath Dos::resolve(std::string_view path)
{
    std::optional<LookUp> lookUp = std::exchange(m_lastLookUp, std::nullopt);
    if (lookUp && lookUp->dosPath == path)
        return std::move(lookUp->resolved);
    return resolveDosPath(m_config.drives, path);
}

int Dos::descriptorOf(std::uint16_t handle) const
{
    auto found = m_handles.find(handle);
    return found == m_handles.end() ? -1 : found->second;
}

std::uint16_t Dos::addHandle(int descriptor)
{
    std::uint16_t handle = firstFileHandle;
    while (m_handles.contains(handle))
        ++handle;
    m_handles.emplace(handle, descriptor);
    return handle;
}

// A lock holds a file, and DOS's sharing is about the file a name names. A program that
// opened the file just before another put a new one in its place (as a door's write-back
// does) and locked it just after would hold a file that nobody opens any more, beside a
// third that locks the new one. So a lock counts only once the name still leads to the
// file it is on; otherwise the open starts again on what the name names now. A name that
// keeps changing under every try is a file some other program is busy with.
Dos::OpenTry Dos::openOnce(const std::string& hostPath, int flags, int lock)
{
    OpenTry tried;
    // A create cuts the file only once it is known to be a file it may write.
    bool cut = (flags & O_TRUNC) != 0;
    tried.descriptor
        = m_files->open(hostPath.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, newFilePermissions);
    if (tried.descriptor < 0) {
        tried.error = lastDosError();
        return tried;
    }
    struct stat info;
    bool wantsWrite = (flags & O_ACCMODE) != O_RDONLY;
    if (::fstat(tried.descriptor, &info) != 0 || !S_ISREG(info.st_mode) || (wantsWrite && isReadOnly(info))
        || ::fcntl(tried.descriptor, F_SETFL, statusFlagsOfAFile) != 0) {
        tried.error = dosError::accessDenied;
        return tried;
    }
    if (wantsWrite && !linksMayBeFollowed(hostPath, info)) {
        tried.error = dosError::accessDenied;
        m_refusalReason = refusedLinkReason;
        return tried;
    }
    // A file system without locks shares nothing out: the open goes ahead unlocked.
    if (lock != noLock && m_files->flock(tried.descriptor, lock | LOCK_NB) == 0) {
        struct stat named;
        tried.replaced
            = ::stat(hostPath.c_str(), &named) != 0 || named.st_dev != info.st_dev || named.st_ino != info.st_ino;
        if (tried.replaced)
            return tried;
    } else if (lock != noLock && errno == EWOULDBLOCK) {
        tried.error = dosError::sharingViolation;
        return tried;
    }
    if (cut && m_files->ftruncate(tried.descriptor, 0) != 0)
        tried.error = lastDosError();
    return tried;
}

// Opened without waiting, so that a FIFO or a device that slipped in after the look at
// the name cannot hold the open; a regular file then reads and writes as usual.
std::uint16_t Dos::openHandle(const std::string& hostPath, int flags, int lock, std::uint16_t& handle)
{
    if (m_handles.size() >= maxOpenFiles)
        return dosError::tooManyOpenFiles;
    for (int attempt = 1;; ++attempt) {
        OpenTry tried = openOnce(hostPath, flags, lock);
        if (tried.descriptor >= 0 && !tried.error && !tried.replaced) {
            handle = addHandle(tried.descriptor);
            return dosError::none;
        }
        if (tried.descriptor >= 0)
            m_files->close(tried.descriptor);
        if (!tried.replaced)
            return tried.error;
        if (attempt == lockAttempts)
            return dosError::sharingViolation;
    }
}

// Every file call is an interrupt window, as int 21h is on the real machine: a caller's
// characters and the transmitter are served while the program works on its files.
std::uint16_t Dos::lookUpAttributes(std::string_view path, std::uint8_t& attributes)
{
    m_machine.interruptWindow();
    // Always a look of its own: asked twice, the second answer is today's.
    m_lastLookUp.reset();
    ResolvedPath resolved = resolveDosPath(m_config.drives, path);
    if (resolved.error)
        return resolved.error;
    struct stat info;
    if (!statOf(resolved, info))
        return lastDosError();
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
        return dosError::fileNotFound;
    attributes = S_ISDIR(info.st_mode) ? fileAttribute::directory : fileAttribute::archive;
    if (isReadOnly(info))
        attributes |= fileAttribute::readOnly;
    if (S_ISREG(info.st_mode)) {
        resolved.entry = info;
        m_lastLookUp = LookUp { std::string(path), std::move(resolved) };
    }
    return dosError::none;
}

std::uint16_t Dos::openFile(std::string_view path, std::uint8_t mode, std::uint16_t& handle)
{
    m_machine.interruptWindow();
    std::uint8_t access = mode & accessMask;
    if (access > openMode::readWrite)
        return dosError::invalidAccessCode;
    ResolvedPath resolved = resolve(path);
    if (resolved.error)
        return resolved.error;
    // Anything but a file is refused before it is opened: opening a device alone can
    // change it (a serial port raises its lines).
    struct stat info;
    if (statOf(resolved, info) && !S_ISREG(info.st_mode))
        return dosError::accessDenied;
    return openHandle(resolved.hostPath, hostAccessFlags(access), sharingLockOf(mode), handle);
}

std::uint16_t Dos::createFile(std::string_view path, std::uint16_t& handle)
{
    m_machine.interruptWindow();
    ResolvedPath resolved = resolve(path);
    if (resolved.error)
        return resolved.error;
    // Looked at before truncating, since root would be let through by the host, and
    // before opening, as open does.
    struct stat info;
    if (statOf(resolved, info) && (!S_ISREG(info.st_mode) || isReadOnly(info)))
        return dosError::accessDenied;
    return openHandle(resolved.hostPath, O_RDWR | O_CREAT | O_TRUNC, noLock, handle);
}

std::uint16_t Dos::createNewFile(std::string_view path, std::uint16_t& handle)
{
    m_machine.interruptWindow();
    ResolvedPath resolved = resolve(path);
    if (resolved.error)
        return resolved.error;
    // Never through a link: O_EXCL refuses one, as it refuses any name already taken.
    return openHandle(resolved.hostPath, O_RDWR | O_CREAT | O_EXCL, noLock, handle);
}

std::uint16_t Dos::readFile(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& transferred)
{
    m_machine.interruptWindow();
    transferred = 0;
    int descriptor = descriptorOf(handle);
    if (descriptor < 0)
        return dosError::invalidHandle;
    auto* bytes = static_cast<char*>(buffer);
    while (transferred < count) {
        ssize_t got = ::read(descriptor, bytes + transferred, count - transferred);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return transferred ? dosError::none : lastTransferError();
        if (got == 0)
            break;
        transferred = static_cast<std::uint16_t>(transferred + got);
    }
    return dosError::none;
}

std::uint16_t Dos::writeFile(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& transferred)
{
    m_machine.interruptWindow();
    transferred = 0;
    int descriptor = descriptorOf(handle);
    if (descriptor < 0)
        return dosError::invalidHandle;
    if (count == 0)
        return truncate(handle);
    const auto* bytes = static_cast<const char*>(buffer);
    int stoppedBy = cutBySizeLimit(descriptor, count) ? EFBIG : 0;
    while (transferred < count && !stoppedBy) {
        ssize_t put = m_files->write(descriptor, bytes + transferred, count - transferred);
        if (put < 0 && errno == EINTR)
            continue;
        // A full disk is a short write, not an error, as DOS reports it; so is a file that
        // may grow no further.
        if (put < 0 && !transferred && !isNoRoom(errno) && errno != EFBIG)
            return lastTransferError();
        if (put <= 0) {
            stoppedBy = put < 0 ? errno : ENOSPC;
            break;
        }
        transferred = static_cast<std::uint16_t>(transferred + put);
    }
    if (transferred < count) {
        auto replacement = m_replacements.find(handle);
        if (replacement != m_replacements.end()) {
            replacement->second.cameShort = true;
            replacement->second.noRoom = replacement->second.noRoom || isNoRoom(stoppedBy);
        }
    }
    return dosError::none;
}

std::uint16_t Dos::seek(std::uint16_t handle, std::int32_t offset, SeekOrigin origin, std::uint32_t& position)
{
    m_machine.interruptWindow();
    int descriptor = descriptorOf(handle);
    if (descriptor < 0)
        return dosError::invalidHandle;
    int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
    off_t reached = ::lseek(descriptor, offset, whence);
    if (reached < 0)
        return lastDosError();
    position = reached > off_t { largestPosition } ? largestPosition : static_cast<std::uint32_t>(reached);
    return dosError::none;
}

std::uint16_t Dos::truncateFile(std::uint16_t handle)
{
    m_machine.interruptWindow();
    int descriptor = descriptorOf(handle);
    if (descriptor < 0)
        return dosError::invalidHandle;
    off_t here = ::lseek(descriptor, 0, SEEK_CUR);
    if (here < 0 || m_files->ftruncate(descriptor, here) != 0)
        return lastDosError();
    return dosError::none;
}

// A file system that keeps nothing it could sync (EINVAL) has nothing to commit.
std::uint16_t Dos::commitFile(std::uint16_t handle)
{
    m_machine.interruptWindow();
    int descriptor = descriptorOf(handle);
    if (descriptor < 0)
        return dosError::invalidHandle;
    if (m_files->fsync(descriptor) != 0 && errno != EINVAL)
        return dosError::writeFault;
    return dosError::none;
}

std::uint16_t Dos::writeAtEnd(std::uint16_t handle)
{
    m_machine.interruptWindow();
    int descriptor = descriptorOf(handle);
    if (descriptor < 0)
        return dosError::invalidHandle;
    int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_APPEND) != 0)
        return lastDosError();
    return dosError::none;
}

std::uint16_t Dos::close(std::uint16_t handle)
{
    m_machine.interruptWindow();
    int descriptor = descriptorOf(handle);
    if (descriptor < 0)
        return dosError::invalidHandle;
    m_handles.erase(handle);
    // The descriptor is gone even when close reports an error, so the handle is free.
    bool closed = m_files->close(descriptor) == 0 || errno == EINTR;
    std::uint16_t error = closed ? dosError::none : lastDosError();
    discardReplacement(handle);
    return error;
}

namespace {

// The file that a replacement of `hostPath` takes the place of: the path itself, or
// where a symbolic link leads, so that the link stays and the file it stands for gets the
// new contents. `existing` is what stands there, if anything does.
std::uint16_t replacedFileOf(const std::string& hostPath, std::string& target, std::optional<struct stat>& existing)
{
    struct stat info;
    existing.reset();
    target = hostPath;
    if (::lstat(hostPath.c_str(), &info) != 0)
        return errno == ENOENT ? dosError::none : lastDosError();
    if (S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(hostPath.c_str(), nullptr);
        if (!resolved)
            return lastDosError();
        target = resolved;
        std::free(resolved);
        if (::stat(target.c_str(), &info) != 0)
            return lastDosError();
    }
    existing = info;
    return dosError::none;
}

// Extended attributes, POSIX ACLs among them, belong to the file and not to its name: a new
// file would come without them. A file system without them has none; one that cannot say
// is taken to have some.
bool carriesExtendedAttributes(const std::string& path)
{
    ssize_t listed = ::listxattr(path.c_str(), nullptr, 0);
    if (listed < 0)
        return errno != ENOTSUP && errno != ENOSYS;
    return listed > 0;
}

} // namespace

std::uint16_t Dos::createReplacementFile(std::string_view path, std::uint16_t& handle)
{
    m_machine.interruptWindow();
    ResolvedPath resolved = resolve(path);
    if (resolved.error)
        return resolved.error;
    if (m_handles.size() >= maxOpenFiles)
        return dosError::tooManyOpenFiles;
    std::string target;
    std::optional<struct stat> existing;
    std::uint16_t error = replacedFileOf(resolved.hostPath, target, existing);
    if (error)
        return error;
    if (existing && !linksMayBeFollowed(resolved.hostPath, *existing)) {
        m_refusalReason = refusedLinkReason;
        return dosError::accessDenied;
    }
    if (existing
        && (!S_ISREG(existing->st_mode) || isReadOnly(*existing) || existing->st_nlink > 1
            || carriesExtendedAttributes(target)))
        return dosError::accessDenied;
    std::string directory, stem, newFile;
    splitPath(target, directory, stem);
    int descriptor = createUniqueFile(directory, stem, randomUniqueNumber, newFile, *m_files);
    if (descriptor < 0)
        return lastDosError();
    // The owner first: a change of owner clears the set-id bits that the mode then gives.
    struct stat made;
    bool kept = ::fstat(descriptor, &made) == 0
        && (!existing || (made.st_uid == existing->st_uid && made.st_gid == existing->st_gid)
            || ::fchown(descriptor, existing->st_uid, existing->st_gid) == 0)
        && ::fchmod(descriptor, existing ? existing->st_mode & permissionBits : lessTheUmask(newFilePermissions)) == 0;
    if (!kept) {
        m_files->close(descriptor);
        ::unlink(newFile.c_str());
        return dosError::accessDenied;
    }
    handle = addHandle(descriptor);
    m_replacements.emplace(handle, Replacement { std::move(newFile), std::move(target) });
    return dosError::none;
}

namespace {

// Why a replacement's new file could not be made whole and durable.
std::uint16_t unfinishedReplacementError(int hostError)
{
    return isNoRoom(hostError) ? dosError::diskFull : dosError::writeFault;
}

} // namespace

std::uint16_t Dos::commitReplacementFile(std::uint16_t handle)
{
    m_machine.interruptWindow();
    m_lastLookUp.reset();
    auto found = m_replacements.find(handle);
    int descriptor = descriptorOf(handle);
    if (descriptor < 0 || found == m_replacements.end())
        return dosError::invalidHandle;
    Replacement& replacement = found->second;
    m_handles.erase(handle);
    std::uint16_t error = dosError::none;
    if (replacement.cameShort)
        error = replacement.noRoom ? dosError::diskFull : dosError::writeFault;
    else if (m_files->fsync(descriptor) != 0 && errno != EINVAL)
        error = unfinishedReplacementError(errno);
    // Some file systems report a failed write only at the close.
    if (m_files->close(descriptor) != 0 && errno != EINTR && !error)
        error = unfinishedReplacementError(errno);
    if (!error && m_files->rename(replacement.newFile.c_str(), replacement.target.c_str()) != 0)
        error = isNoRoom(errno) ? dosError::diskFull : lastDosError();
    if (error) {
        discardReplacement(handle);
        return error;
    }
    syncDirectoryOf(replacement.target);
    m_replacements.erase(found);
    return dosError::none;
}

// The rename is in the directory: only its sync makes it outlast a power loss.
void Dos::syncDirectoryOf(const std::string& file)
{
    std::string directory, name;
    splitPath(file, directory, name);
    int descriptor = m_files->open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (descriptor < 0)
        return;
    m_files->fsync(descriptor);
    m_files->close(descriptor);
}

void Dos::removeStaleReplacements(std::string_view path)
{
    m_machine.interruptWindow();
    ResolvedPath resolved = resolve(path);
    std::string target;
    std::optional<struct stat> existing;
    if (resolved.error || replacedFileOf(resolved.hostPath, target, existing)
        || (existing && !linksMayBeFollowed(resolved.hostPath, *existing)))
        return;
    std::string directory, stem;
    splitPath(target, directory, stem);
    removeStaleUniqueFiles(directory, stem, staleReplacementAge);
}

void Dos::discardReplacement(std::uint16_t handle)
{
    m_lastLookUp.reset();
    auto replacement = m_replacements.find(handle);
    if (replacement == m_replacements.end())
        return;
    ::unlink(replacement->second.newFile.c_str());
    m_replacements.erase(replacement);
}

void Dos::discardReplacements()
{
    for (const auto& [handle, replacement] : m_replacements)
        ::unlink(replacement.newFile.c_str());
    m_replacements.clear();
}

std::uint16_t Dos::removeFile(std::string_view path)
{
    m_machine.interruptWindow();
    ResolvedPath resolved = resolve(path);
    if (resolved.error)
        return resolved.error;
    const std::string& hostPath = resolved.hostPath;
    // DOS refuses to delete a read-only file; the host would only ask the directory.
    struct stat info;
    if (::lstat(hostPath.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || isReadOnly(info)))
        return dosError::accessDenied;
    if (::unlink(hostPath.c_str()) != 0)
        return lastDosError();
    return dosError::none;
}

} // namespace pc
