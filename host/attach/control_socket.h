// A running door's control socket: a UNIX-domain stream socket in the attach directory,
// named by the node and the door, made exclusively with mode 0600 and removed at the end.
//
// The directory is the sysop's own: made with mode 0700 when missing, and refused when it
// is a link, another user's, or open to anyone else, since whoever may write there could
// put a socket of his own in the door's place. A socket already at the name is a live
// door's when it takes a connection, and is left alone; one that refuses the connection
// was left by a door that died, and is replaced.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "host/outcome.h"
#include "host/settings/settings.h"

namespace host::attach {

// The directory TALVERIN_ATTACH names, or by default $XDG_RUNTIME_DIR/talverin, or
// /tmp/talverin-UID where no runtime directory is set; nothing for `off`. A value that is
// neither `off` nor an absolute path is a failure naming the setting.
Outcome<std::optional<std::string>> attachDirectoryOf(const Environment& environment, uid_t user);

// The socket's file name for a door on a node: node3.talverin.sock. Characters of the
// door's name other than letters, digits, '-' and '_' become '_'.
std::string socketNameOf(int node, const std::string& door);
// The node of a socket's file name, or nothing for a name of another form.
std::optional<int> nodeOfSocketName(const std::string& name);

// Checks the directory as a door making a socket there does; with `create`, makes it first
// when it is missing.
enum class DirectoryUse { create, existing };
Outcome<void> checkAttachDirectory(const std::string& directory, DirectoryUse use);

// Whether a peer of user `peer` may use the control socket of a door run by `own`: the
// door's own user and root.
bool peerAllowed(uid_t peer, uid_t own);
// The user at the other end of a connected UNIX-domain socket, from the kernel.
std::optional<uid_t> peerUserOf(int descriptor);

class ControlSocket {
public:
    static Outcome<ControlSocket> open(const std::string& directory, const std::string& name);
    ControlSocket(ControlSocket&& other) noexcept;
    ControlSocket& operator=(ControlSocket&&) = delete;
    ControlSocket(const ControlSocket&) = delete;
    ~ControlSocket();

    // The listening descriptor, non-blocking.
    int descriptor() const { return m_descriptor; }
    const std::string& path() const { return m_path; }
    // Closes the socket and removes its name, if the name is still this socket's.
    void close();

private:
    ControlSocket(int descriptor, std::string path, dev_t device, ino_t inode)
        : m_descriptor(descriptor)
        , m_path(std::move(path))
        , m_device(device)
        , m_inode(inode)
    {
    }

    int m_descriptor;
    std::string m_path;
    dev_t m_device;
    ino_t m_inode;
};

} // namespace host::attach
