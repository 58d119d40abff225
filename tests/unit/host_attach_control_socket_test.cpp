/*
 * Checks where the door puts its attach socket, who may reach it and what becomes of the socket
 * file. Directory choice, socket names and permitted users are run through tables of input and
 * result. The tests of ControlSocket open real Unix sockets below a fresh TempDir and then look at
 * the file system for what was created, kept or removed. Refusals are compared as whole texts, so
 * rewording a failure message means changing it here as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/attach/control_socket.h"
#include "support/temp_dir.h"

namespace {

using namespace host::attach;
using testing_support::TempDir;

mode_t modeOf(const std::string& path)
{
    // If lstat fails, the zeroed status gives mode 0 and the caller's comparison still runs.
    struct stat status { };
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A socket bound at `path` and then closed: what a door that died leaves behind.
void leaveStaleSocket(const std::string& path)
{
    int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(descriptor);
}

// Sets the process-wide umask for one scope. The destructor puts the old one back even when a
// failed ASSERT leaves the test early, so later tests do not inherit it.
class UmaskFor {
public:
    explicit UmaskFor(mode_t mask)
        : m_saved(umask(mask))
    {
    }
    ~UmaskFor() { umask(m_saved); }

private:
    mode_t m_saved;
};

TEST(HostAttachControlSocketTest, TheDirectoryComesFromTheSettingOrTheRuntimeDirectory)
{
    struct Case {
        host::Environment environment;
        std::optional<std::string> directory;
    };
    // The user number is 7 throughout. A path in the setting wins and is used as it stands; the
    // runtime directory gets /talverin added. An empty setting counts as none, and a relative
    // runtime directory is passed over for /tmp/talverin-7.
    const Case cases[] = {
        { { { "TALVERIN_ATTACH", "/srv/bbs/attach" }, { "XDG_RUNTIME_DIR", "/run/user/7" } }, "/srv/bbs/attach" },
        { { { "TALVERIN_ATTACH", "off" } }, std::nullopt },
        { { { "XDG_RUNTIME_DIR", "/run/user/7" } }, "/run/user/7/talverin" },
        { { { "TALVERIN_ATTACH", "" }, { "XDG_RUNTIME_DIR", "/run/user/7" } }, "/run/user/7/talverin" },
        { { { "XDG_RUNTIME_DIR", "relative" } }, "/tmp/talverin-7" },
        { {}, "/tmp/talverin-7" },
    };
    for (const Case& c : cases) {
        auto directory = attachDirectoryOf(c.environment, 7);
        ASSERT_TRUE(directory.ok()) << directory.failure().text;
        EXPECT_EQ(directory.value(), c.directory);
    }
    // A relative path is passed over in XDG_RUNTIME_DIR but is an error in the setting itself.
    auto refused = attachDirectoryOf({ { "TALVERIN_ATTACH", "attach" } }, 7);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().text, "TALVERIN_ATTACH=\"attach\": not off and not an absolute directory path");
}

TEST(HostAttachControlSocketTest, SocketNamesCarryTheNodeAndADoorNameSafeForAPath)
{
    EXPECT_EQ(socketNameOf(3, "talverin"), "node3.talverin.sock");
    // A space, a dot and a slash each become one underscore, so "/../" turns into four and the
    // door's name cannot lead out of the directory.
    EXPECT_EQ(socketNameOf(255, "my door/../x"), "node255.my_door____x.sock");
    EXPECT_EQ(nodeOfSocketName("node3.talverin.sock"), 3);
    EXPECT_EQ(nodeOfSocketName(socketNameOf(17, "talverin-news")), 17);
    for (const char* other : { "node.talverin.sock", "node3talverin.sock", "node3.talverin", "x3.a.sock", "node3" })
        EXPECT_EQ(nodeOfSocketName(other), std::nullopt) << other;
}

TEST(HostAttachControlSocketTest, TheSocketIsMadeOwnerOnlyWhateverTheUmaskAndGoesAtTheEnd)
{
    TempDir temp;
    std::string directory = temp.str() + "/attach";
    // With umask 0 the system takes no permission bits away, so the 0700 and 0600 below must come
    // from the code that makes the directory and the socket.
    UmaskFor openUmask(0);
    auto opened = ControlSocket::open(directory, "node1.talverin.sock");
    ASSERT_TRUE(opened.ok()) << opened.failure().text;
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(opened.value().path()), 0600u);
    EXPECT_EQ(std::filesystem::symlink_status(opened.value().path()).type(), std::filesystem::file_type::socket);
    std::string path = opened.value().path();
    opened.value().close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HostAttachControlSocketTest, AStaleSocketIsReplacedALiveOneAndOtherFilesAreLeftAlone)
{
    TempDir temp;
    std::string directory = temp.str() + "/attach";
    ASSERT_TRUE(checkAttachDirectory(directory, DirectoryUse::create).ok());
    std::string path = directory + "/node1.talverin.sock";

    leaveStaleSocket(path);
    auto replaced = ControlSocket::open(directory, "node1.talverin.sock");
    ASSERT_TRUE(replaced.ok()) << replaced.failure().text;

    // `replaced` is still in scope and holds its socket open, which is what makes this one live
    // rather than stale.
    auto second = ControlSocket::open(directory, "node1.talverin.sock");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(
        second.failure().text, "attach: " + path + " belongs to a door still running on this node; it is left alone");
    EXPECT_TRUE(std::filesystem::exists(path)) << "the live door's socket was taken away";

    temp.writeFile("attach/node2.talverin.sock", "not a socket");
    auto file = ControlSocket::open(directory, "node2.talverin.sock");
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.failure().text,
        "attach: " + directory + "/node2.talverin.sock exists and is not a socket; it is left alone");
    EXPECT_EQ(temp.readText("attach/node2.talverin.sock"), "not a socket");
}

TEST(HostAttachControlSocketTest, ASocketReplacedByAnotherDoorKeepsItsNameWhenTheFirstEnds)
{
    TempDir temp;
    std::string directory = temp.str() + "/attach";
    auto first = ControlSocket::open(directory, "node1.talverin.sock");
    ASSERT_TRUE(first.ok());
    std::string path = first.value().path();
    // Another door took the name meanwhile (the first one's was removed by hand).
    ASSERT_EQ(unlink(path.c_str()), 0);
    auto second = ControlSocket::open(directory, "node1.talverin.sock");
    ASSERT_TRUE(second.ok()) << second.failure().text;
    // Closing may remove the name only while it still stands for the closing door's own socket;
    // unlinking by path alone would take away the second door's.
    first.value().close();
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(HostAttachControlSocketTest, ADirectoryThatOthersCouldUseIsRefused)
{
    TempDir temp;
    std::string open = temp.str() + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    // The umask may reduce the mode given to mkdir; chmod sets exactly 0755, which the expected
    // message quotes.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    std::string link = temp.str() + "/link";
    std::string own = temp.str() + "/own";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    // The link leads to a directory that is accepted under its own name, as the last line of the
    // test shows, so the refusal is due to the link alone.
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    std::string file = temp.str() + "/file";
    temp.writeFile("file", "x");
    struct Case {
        std::string directory;
        std::string failure;
    };
    std::vector<Case> cases = {
        { open, "attach: " + open + " has mode 0755; only its owner may use it (mode 0700)" },
        { link, "attach: " + link + " is not a directory (a link or a file is not followed)" },
        { file, "attach: " + file + " is not a directory (a link or a file is not followed)" },
    };
    // Giving a directory to another user takes root's rights, so this case is left out for other
    // users. It is also why the message can name user 0.
    if (geteuid() == 0) {
        std::string others = temp.str() + "/others";
        ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
        cases.push_back({ others, "attach: " + others + " belongs to user 65534, not to this door's user 0" });
    }
    for (const Case& c : cases) {
        auto opened = ControlSocket::open(c.directory, "node1.talverin.sock");
        ASSERT_FALSE(opened.ok()) << c.directory;
        EXPECT_EQ(opened.failure().text, c.failure);
        // For the link this looks into `own`, so it also shows that nothing was made behind the
        // link.
        EXPECT_FALSE(std::filesystem::exists(c.directory + "/node1.talverin.sock"));
    }
    EXPECT_TRUE(ControlSocket::open(own, "node1.talverin.sock").ok());
}

TEST(HostAttachControlSocketTest, OnlyTheDoorsUserAndRootMayConnect)
{
    struct Case {
        uid_t peer;
        uid_t own;
        bool allowed;
    };
    // A peer passes if it is the door's own user or root. The fourth row shows that this does not
    // work the other way round: a door run by root does not admit user 65534.
    const Case cases[]
        = { { 1000, 1000, true }, { 0, 1000, true }, { 1001, 1000, false }, { 65534, 0, false }, { 0, 0, true } };
    for (const Case& c : cases)
        EXPECT_EQ(peerAllowed(c.peer, c.own), c.allowed) << c.peer << " on a door of " << c.own;

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(peerUserOf(pair[0]), geteuid());
    close(pair[0]);
    close(pair[1]);
}

} // namespace
