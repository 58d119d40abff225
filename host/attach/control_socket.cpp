#include "host/attach/control_socket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace host::attach {
namespace {

constexpr std::string_view settingName = "TALVERIN_ATTACH";
constexpr std::string_view socketPrefix = "node";
constexpr std::string_view socketSuffix = ".sock";
constexpr mode_t directoryMode = 0700;
constexpr mode_t socketMode = 0600;
constexpr mode_t othersBits = 0077;
// Leaves a new name read and write for its owner alone: 0600.
constexpr mode_t ownerOnlyUmask = 0177;
constexpr int listenBacklog = 8;

std::string errorText()
{
    return std::strerror(errno);
}

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool addressOf(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

enum class Occupant { live, stale, notSocket };

// Whether a door still answers at `path`. A full backlog (EAGAIN) is a live door too.
Occupant occupantOf(const std::string& path, const sockaddr_un& address)
{
    struct stat there { };
    if (lstat(path.c_str(), &there) != 0 || !S_ISSOCK(there.st_mode))
        return Occupant::notSocket;
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return Occupant::live;
    int connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int error = errno;
    ::close(probe);
    return connected != 0 && error == ECONNREFUSED ? Occupant::stale : Occupant::live;
}

// bind() makes the name with the process's umask applied; it is narrowed for that moment
// so that the socket is never open to others, and its mode is set again after.
int bindWithOwnerOnly(int descriptor, const sockaddr_un& address)
{
    mode_t previous = umask(ownerOnlyUmask);
    int bound = bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int error = errno;
    umask(previous);
    errno = error;
    return bound;
}

Outcome<void> bindExclusively(int descriptor, const std::string& path, const sockaddr_un& address)
{
    if (bindWithOwnerOnly(descriptor, address) == 0)
        return {};
    if (errno != EADDRINUSE)
        return Failure { "attach: cannot make " + path + ": " + errorText() };
    switch (occupantOf(path, address)) {
    case Occupant::live:
        return Failure { "attach: " + path + " belongs to a door still running on this node; it is left alone" };
    case Occupant::notSocket:
        return Failure { "attach: " + path + " exists and is not a socket; it is left alone" };
    case Occupant::stale:
        break;
    }
    // Only the name of a socket nobody answers on goes; a door that made one in between
    // keeps it, since bind() then fails again.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return Failure { "attach: cannot replace the stale " + path + ": " + errorText() };
    if (bindWithOwnerOnly(descriptor, address) != 0)
        return Failure { "attach: cannot make " + path + ": " + errorText() };
    return {};
}

} // namespace

Outcome<std::optional<std::string>> attachDirectoryOf(const Environment& environment, uid_t user)
{
    auto setting = environment.find(std::string(settingName));
    if (setting != environment.end() && !setting->second.empty()) {
        if (setting->second == "off")
            return std::optional<std::string>();
        if (setting->second.front() != '/')
            return Failure { std::string(settingName) + "=\"" + setting->second
                + "\": not off and not an absolute directory path" };
        return std::optional<std::string>(setting->second);
    }
    auto runtime = environment.find("XDG_RUNTIME_DIR");
    if (runtime != environment.end() && !runtime->second.empty() && runtime->second.front() == '/')
        return std::optional<std::string>(runtime->second + "/talverin");
    return std::optional<std::string>("/tmp/talverin-" + std::to_string(user));
}

std::string socketNameOf(int node, const std::string& door)
{
    std::string name(socketPrefix);
    name += std::to_string(node) + ".";
    for (char character : door) {
        bool kept = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '-' || character == '_';
        name += kept ? character : '_';
    }
    return name + std::string(socketSuffix);
}

std::optional<int> nodeOfSocketName(const std::string& name)
{
    if (!name.starts_with(socketPrefix) || !name.ends_with(socketSuffix))
        return std::nullopt;
    std::size_t at = socketPrefix.size();
    int node = 0;
    std::size_t digits = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 5) {
        node = node * 10 + (name[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || at >= name.size() || name[at] != '.')
        return std::nullopt;
    return node;
}

Outcome<void> checkAttachDirectory(const std::string& directory, DirectoryUse use)
{
    if (use == DirectoryUse::create && mkdir(directory.c_str(), directoryMode) != 0 && errno != EEXIST)
        return Failure { "attach: cannot make the directory " + directory + ": " + errorText() };
    struct stat status { };
    if (lstat(directory.c_str(), &status) != 0)
        return Failure { "attach: " + directory + ": " + errorText() };
    if (!S_ISDIR(status.st_mode))
        return Failure { "attach: " + directory + " is not a directory (a link or a file is not followed)" };
    // Root may look into any sysop's directory; a door makes its socket only in its own.
    bool rootLooking = use == DirectoryUse::existing && geteuid() == 0;
    if (status.st_uid != geteuid() && !rootLooking)
        return Failure { "attach: " + directory + " belongs to user " + std::to_string(status.st_uid)
            + ", not to this door's user " + std::to_string(geteuid()) };
    if ((status.st_mode & othersBits) != 0)
        return Failure { "attach: " + directory + " has mode " + octal(status.st_mode)
            + "; only its owner may use it (mode 0700)" };
    return {};
}

bool peerAllowed(uid_t peer, uid_t own)
{
    return peer == own || peer == 0;
}

std::optional<uid_t> peerUserOf(int descriptor)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

Outcome<ControlSocket> ControlSocket::open(const std::string& directory, const std::string& name)
{
    if (auto checked = checkAttachDirectory(directory, DirectoryUse::create); !checked.ok())
        return checked.failure();
    std::string path = directory + "/" + name;
    sockaddr_un address {};
    if (!addressOf(path, address))
        return Failure { "attach: " + path + " is too long for a socket's name" };
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return Failure { "attach: cannot make a socket: " + errorText() };
    if (auto bound = bindExclusively(descriptor, path, address); !bound.ok()) {
        ::close(descriptor);
        return bound.failure();
    }
    struct stat made { };
    if (chmod(path.c_str(), socketMode) != 0 || listen(descriptor, listenBacklog) != 0
        || lstat(path.c_str(), &made) != 0) {
        std::string failure = "attach: cannot listen on " + path + ": " + errorText();
        unlink(path.c_str());
        ::close(descriptor);
        return Failure { failure };
    }
    return ControlSocket(descriptor, path, made.st_dev, made.st_ino);
}

ControlSocket::ControlSocket(ControlSocket&& other) noexcept
    : m_descriptor(other.m_descriptor)
    , m_path(std::move(other.m_path))
    , m_device(other.m_device)
    , m_inode(other.m_inode)
{
    other.m_descriptor = -1;
}

ControlSocket::~ControlSocket()
{
    close();
}

void ControlSocket::close()
{
    if (m_descriptor < 0)
        return;
    struct stat there { };
    if (lstat(m_path.c_str(), &there) == 0 && there.st_dev == m_device && there.st_ino == m_inode)
        unlink(m_path.c_str());
    ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace host::attach
