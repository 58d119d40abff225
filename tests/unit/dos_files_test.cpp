#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "tests/unit/support/faulty_file_calls.h"
#include "tests/unit/support/file_calls_with_a_step_before.h"
#include "tests/unit/support/log_recorder.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::LogRecorder;
using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

// The DOS calls return their error as the value and hand results back through reference
// parameters, so success is this code and not a handle or a count.
constexpr std::uint16_t ok = pc::dosError::none;

TestMachineOptions withDriveC(const TempDir& drive)
{
    TestMachineOptions options;
    options.drives = { { 'C', drive.str() } };
    return options;
}

// Host descriptors open on a file, found through /proc: the DOS layer keeps its own.
std::vector<int> descriptorsOn(const std::filesystem::path& file)
{
    // The link text is compared whole with the path, so the file must be given as the kernel names
    // it: absolute and with no symbolic link in it.
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error_code read_symlink does not throw, so a descriptor that is gone by the time
        // its link is read is passed over.
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == file)
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

class DosFilesTest : public ::testing::Test {
protected:
    // The body runs after both members are initialised, so these files appear below a drive the
    // machine already has.
    DosFilesTest()
    {
        drive.writeFile("DATA.BIN", "0123456789");
        drive.writeFile("LOCKED.DAT", "locked");
        ::chmod((drive.path() / "LOCKED.DAT").c_str(), 0444);
        std::filesystem::create_directory(drive.path() / "SUBDIR");
    }

    // Goes through the pointer on each call; a reference kept from here would dangle once a test
    // resets the machine.
    pc::Dos& dos() { return machine->machine.dos(); }

    // A failed open is reported but does not end the test, since a gtest ASSERT cannot be used in
    // a function that returns a value. The path in the message tells which open it was.
    std::uint16_t openFile(const char* path, std::uint8_t mode)
    {
        std::uint16_t handle = 0;
        EXPECT_EQ(dos().open(path, mode, handle), ok) << path;
        return handle;
    }

    // Declared before machine, so that it exists when withDriveC reads its path, and is destroyed
    // only after the machine is gone.
    TempDir drive;
    // Held by pointer so that a test can end the machine early and start another on the same
    // directory.
    std::unique_ptr<TestMachine> machine = std::make_unique<TestMachine>(withDriveC(drive));
};

TEST_F(DosFilesTest, AttributesTellFilesDirectoriesAndReadOnly)
{
    struct Case {
        const char* path;
        std::uint16_t error;
        std::uint8_t attributes;
    };
    // Attributes are compared as whole bytes, so a directory must show the directory bit alone and
    // a locked file both archive and readOnly. If only the last name is missing the error is
    // fileNotFound; a missing directory above it, or a drive that is not mapped, gives
    // pathNotFound.
    const Case cases[] = {
        { "C:\\DATA.BIN", ok, pc::fileAttribute::archive },
        { "C:\\data.bin", ok, pc::fileAttribute::archive },
        { "C:\\LOCKED.DAT", ok, pc::fileAttribute::archive | pc::fileAttribute::readOnly },
        { "C:\\SUBDIR", ok, pc::fileAttribute::directory },
        { "C:\\", ok, pc::fileAttribute::directory },
        { "C:\\MISSING.DAT", pc::dosError::fileNotFound, 0 },
        { "C:\\MISSING\\DATA.BIN", pc::dosError::pathNotFound, 0 },
        { "Q:\\DATA.BIN", pc::dosError::pathNotFound, 0 },
    };
    for (const Case& c : cases) {
        std::uint8_t attributes = 0;
        EXPECT_EQ(dos().getAttributes(c.path, attributes), c.error) << c.path;
        // The rows that expect an error carry 0 only to fill the field; what the call leaves in
        // attributes is then not checked.
        if (c.error == ok) {
            EXPECT_EQ(attributes, c.attributes) << c.path;
        }
    }
}

TEST_F(DosFilesTest, OpenTakesAccessFromTheLowBits)
{
    struct Case {
        std::uint8_t mode;
        std::uint16_t error;
    };
    const Case cases[] = {
        { 0x00, ok },
        { 0x01, ok },
        { 0x02, ok },
        { 0x40, ok },
        { 0x42, ok },
        { 0x12, ok },
        { 0x22, ok },
        { 0x03, pc::dosError::invalidAccessCode },
        { 0x07, pc::dosError::invalidAccessCode },
        { 0x43, pc::dosError::invalidAccessCode },
    };
    for (const Case& c : cases) {
        std::uint16_t handle = 0;
        EXPECT_EQ(dos().open("C:\\DATA.BIN", c.mode, handle), c.error) << int(c.mode);
        if (c.error == ok) {
            EXPECT_EQ(dos().close(handle), ok);
        }
    }
}

TEST_F(DosFilesTest, AccessModeDecidesWhichTransfersAreAllowed)
{
    char bytes[4] = {};
    std::uint16_t transferred = 0;
    std::uint16_t reading = openFile("C:\\DATA.BIN", pc::openMode::readOnly);
    EXPECT_EQ(dos().write(reading, "x", 1, transferred), pc::dosError::accessDenied);
    // The first handle is still open. Each handle keeps its own access, so this one refuses the
    // read that the other would allow.
    std::uint16_t writing = openFile("C:\\DATA.BIN", pc::openMode::writeOnly);
    EXPECT_EQ(dos().read(writing, bytes, 4, transferred), pc::dosError::accessDenied);
    // Opening for writing must not cut the file, and the refused write must not have reached it.
    EXPECT_EQ(drive.readText("DATA.BIN"), "0123456789");
}

// The file's mode is 0444, but the host lets root write to it all the same. The refusal therefore
// has to come from looking at the mode bits, not from a host open that fails.
TEST_F(DosFilesTest, ReadOnlyFileRefusesWritingEvenToRoot)
{
    std::uint16_t handle = 0;
    EXPECT_EQ(dos().open("C:\\LOCKED.DAT", pc::openMode::readWrite, handle), pc::dosError::accessDenied);
    // denyNone adds sharing bits to the access bits, and must not hide that writing is asked for.
    EXPECT_EQ(dos().open("C:\\LOCKED.DAT", pc::openMode::writeOnly | pc::openMode::denyNone, handle),
        pc::dosError::accessDenied);
    // create would cut the file to nothing, so it must be refused before the contents are touched.
    // remove needs its own check, because the host lets a file be unlinked by whoever may write to
    // its directory, whatever the file's mode.
    EXPECT_EQ(dos().create("C:\\LOCKED.DAT", handle), pc::dosError::accessDenied);
    EXPECT_EQ(dos().remove("C:\\LOCKED.DAT"), pc::dosError::accessDenied);
    EXPECT_EQ(drive.readText("LOCKED.DAT"), "locked");

    handle = openFile("C:\\LOCKED.DAT", pc::openMode::readOnly);
    char bytes[6];
    std::uint16_t transferred = 0;
    EXPECT_EQ(dos().read(handle, bytes, 6, transferred), ok);
    EXPECT_EQ(std::string(bytes, transferred), "locked");
}

TEST_F(DosFilesTest, DirectoriesAndMissingNamesCannotBeOpened)
{
    struct Case {
        const char* path;
        std::uint16_t openError;
        std::uint16_t createError;
    };
    // create succeeds only for MISSING.DAT, where the directory is there and just the last name is
    // new. Below MISSING there is no directory to make the file in, and SUBDIR is a name already
    // taken by something that is no file.
    const Case cases[] = {
        { "C:\\SUBDIR", pc::dosError::accessDenied, pc::dosError::accessDenied },
        { "C:\\MISSING.DAT", pc::dosError::fileNotFound, ok },
        { "C:\\MISSING\\NEW.DAT", pc::dosError::pathNotFound, pc::dosError::pathNotFound },
    };
    for (const Case& c : cases) {
        std::uint16_t handle = 0;
        // Both opens must come before create: it makes MISSING.DAT, and an open after that would
        // succeed.
        EXPECT_EQ(dos().open(c.path, pc::openMode::readOnly, handle), c.openError) << c.path;
        EXPECT_EQ(dos().open(c.path, pc::openMode::readWrite, handle), c.openError) << c.path;
        EXPECT_EQ(dos().create(c.path, handle), c.createError) << c.path;
    }
}

// The BBS's files are regular files. A FIFO with no writer would hold a read, or an
// open for reading, for ever; a device is opened not at all. An alarm ends the test
// process rather than let it hang.
TEST_F(DosFilesTest, OnlyRegularFilesAreFiles)
{
    ASSERT_EQ(::mkfifo((drive.path() / "FIFO").c_str(), 0666), 0);
    int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string socketPath = (drive.path() / "SOCKET").string();
    // sun_path is a short fixed array. The address was zeroed, so a path that is shorter than the
    // array stays ended by a NUL.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding alone puts the socket's name in the directory; nothing has to listen or connect.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A link to a device shows that the type of the target counts, and unlike mknod it needs no
    // root.
    std::filesystem::create_symlink("/dev/full", drive.path() / "DEVICE");

    ::alarm(10);
    for (const char* path : { "C:\\FIFO", "C:\\fifo", "C:\\SOCKET", "C:\\DEVICE" }) {
        std::uint8_t attributes = 0;
        // The calls answer differently: to a look-up the name is as good as absent, while open and
        // create find it and refuse.
        EXPECT_EQ(dos().getAttributes(path, attributes), pc::dosError::fileNotFound) << path;
        std::uint16_t handle = 0;
        // A hang is not the only way to fail. Linux opens a FIFO for reading and writing at once
        // without waiting, so in that mode only the error code shows that the type was checked.
        for (std::uint8_t mode : { pc::openMode::readOnly, pc::openMode::writeOnly, pc::openMode::readWrite })
            EXPECT_EQ(dos().open(path, mode, handle), pc::dosError::accessDenied) << path << " mode " << int(mode);
        EXPECT_EQ(dos().create(path, handle), pc::dosError::accessDenied) << path;
        EXPECT_EQ(dos().createReplacement(path, handle), pc::dosError::accessDenied) << path;
    }
    ::alarm(0);
    ::close(listening);
    // A create that had taken the name over, by removal or rename, would have left a regular file
    // here.
    EXPECT_TRUE(std::filesystem::is_fifo(drive.path() / "FIFO")) << "create leaves what is not a file as it was";
}

// A look-up that found a file serves the open of that path that follows it, and no other.
TEST_F(DosFilesTest, OpenAfterALookUpOpensWhatWasFound)
{
    drive.writeFile("NODE.1", "one");
    std::uint8_t attributes = 0;
    // The spelling differs from the host's NODE.1, so the name has to be matched without regard to
    // case, and the open must reach the same file.
    ASSERT_EQ(dos().getAttributes("C:\\node.1", attributes), ok);
    std::uint16_t handle = openFile("C:\\node.1", pc::openMode::readOnly);
    char bytes[8] = {};
    std::uint16_t transferred = 0;
    EXPECT_EQ(dos().read(handle, bytes, sizeof bytes, transferred), ok);
    EXPECT_EQ(std::string(bytes, transferred), "one");

    // A second look-up looks again.
    ASSERT_EQ(dos().getAttributes("C:\\node.1", attributes), ok);
    // Removed without the DOS layer being told, so an answer kept from the look-up above would
    // still say ok.
    std::filesystem::remove(drive.path() / "NODE.1");
    EXPECT_EQ(dos().getAttributes("C:\\node.1", attributes), pc::dosError::fileNotFound);

    // A file made with the exact name after the look-up is what the next open finds.
    drive.writeFile("NODE.1", "one");
    ASSERT_EQ(dos().getAttributes("C:\\node.1", attributes), ok);
    std::uint16_t made = 0;
    // Another call on another path comes between look-up and open. The open below must search
    // again, and not use the NODE.1 that was found.
    ASSERT_EQ(dos().create("C:\\DATA.BIN", made), ok);
    // Now NODE.1 and node.1 both exist, and the exact spelling must win over a match that ignores
    // case.
    drive.writeFile("node.1", "exact");
    handle = openFile("C:\\node.1", pc::openMode::readOnly);
    EXPECT_EQ(dos().read(handle, bytes, sizeof bytes, transferred), ok);
    EXPECT_EQ(std::string(bytes, transferred), "exact");
}

TEST_F(DosFilesTest, CreateTruncatesAndTransfersRoundTrip)
{
    std::uint16_t handle = 0;
    ASSERT_EQ(dos().create("C:\\data.bin", handle), ok);
    EXPECT_EQ(drive.readText("DATA.BIN"), "");
    EXPECT_FALSE(drive.exists("data.bin")) << "the existing name is matched, not a second file made";

    std::uint16_t transferred = 0;
    EXPECT_EQ(dos().write(handle, "hello world", 11, transferred), ok);
    EXPECT_EQ(transferred, 11);
    std::uint32_t position = 0;
    // The file is 11 bytes long, so 5 back from its end is 11 - 5 = 6, the first letter of
    // "world".
    EXPECT_EQ(dos().seek(handle, -5, pc::SeekOrigin::end, position), ok);
    EXPECT_EQ(position, 6u);
    char bytes[16] = {};
    // Sixteen bytes are asked for and five are left; only transferred tells how much of the buffer
    // counts.
    EXPECT_EQ(dos().read(handle, bytes, sizeof bytes, transferred), ok);
    EXPECT_EQ(std::string(bytes, transferred), "world") << "a read past the end stops short without error";
    // At the end a read still returns ok, and a count of zero is the only sign that nothing is
    // left.
    EXPECT_EQ(dos().read(handle, bytes, sizeof bytes, transferred), ok);
    EXPECT_EQ(transferred, 0);

    // truncate cuts at the current position, so this seek decides what stays: bytes 0 to 4,
    // "hello".
    EXPECT_EQ(dos().seek(handle, 5, pc::SeekOrigin::start, position), ok);
    EXPECT_EQ(dos().truncate(handle), ok);
    EXPECT_EQ(drive.readText("DATA.BIN"), "hello");
    // The position is still 5 after the cut, so two back is 3, and the empty write below leaves
    // the three bytes "hel". It has no bytes to take, hence the null buffer.
    EXPECT_EQ(dos().seek(handle, -2, pc::SeekOrigin::current, position), ok);
    EXPECT_EQ(dos().write(handle, nullptr, 0, transferred), ok);
    EXPECT_EQ(drive.readText("DATA.BIN"), "hel") << "a write of nothing cuts the file";
    EXPECT_EQ(dos().close(handle), ok);
}

TEST_F(DosFilesTest, HandlesStartAtFiveReuseTheLowestAndStopAtTwenty)
{
    std::vector<std::uint16_t> handles;
    for (std::size_t i = 0; i < pc::Dos::maxOpenFiles; ++i)
        handles.push_back(openFile("C:\\DATA.BIN", pc::openMode::readOnly));
    // The opens come one after another with no close between, so the first and last numbers lie
    // maxOpenFiles - 1 apart if each open takes the next one.
    EXPECT_EQ(handles.front(), pc::Dos::firstFileHandle);
    EXPECT_EQ(handles.back(), pc::Dos::firstFileHandle + pc::Dos::maxOpenFiles - 1);

    std::uint16_t extra = 0;
    EXPECT_EQ(dos().open("C:\\DATA.BIN", pc::openMode::readOnly, extra), pc::dosError::tooManyOpenFiles);
    // create needs a handle as open does, so a full table stops it too.
    EXPECT_EQ(dos().create("C:\\NEW.DAT", extra), pc::dosError::tooManyOpenFiles);

    // With the table full, the number freed here is the only one the next open can get.
    EXPECT_EQ(dos().close(handles[3]), ok);
    EXPECT_EQ(openFile("C:\\DATA.BIN", pc::openMode::readOnly), handles[3]);
}

TEST_F(DosFilesTest, UnknownHandlesAreInvalid)
{
    // Opened for both reading and writing, so that a refusal below cannot be put down to the
    // access mode.
    std::uint16_t handle = openFile("C:\\DATA.BIN", pc::openMode::readWrite);
    ASSERT_EQ(dos().close(handle), ok);
    char bytes[1];
    std::uint16_t transferred = 0;
    std::uint32_t position = 0;
    // A handle that was good until it was closed, two of the standard handles DOS gives a program,
    // and a number far above those that open gives out. None may reach a host descriptor of the
    // same number.
    for (std::uint16_t bad : { handle, std::uint16_t { 0 }, std::uint16_t { 2 }, std::uint16_t { 999 } }) {
        EXPECT_EQ(dos().read(bad, bytes, 1, transferred), pc::dosError::invalidHandle);
        EXPECT_EQ(dos().write(bad, bytes, 1, transferred), pc::dosError::invalidHandle);
        EXPECT_EQ(dos().seek(bad, 0, pc::SeekOrigin::start, position), pc::dosError::invalidHandle);
        EXPECT_EQ(dos().truncate(bad), pc::dosError::invalidHandle);
        EXPECT_EQ(dos().close(bad), pc::dosError::invalidHandle);
    }
}

TEST_F(DosFilesTest, HostDescriptorsCloseOnExecAndCloseWithTheMachine)
{
    auto file = drive.path() / "DATA.BIN";
    // The handles are dropped on purpose: both files must still be open when the machine goes.
    openFile("C:\\DATA.BIN", pc::openMode::readOnly);
    openFile("C:\\DATA.BIN", pc::openMode::readWrite);
    // Each open has a host descriptor of its own, so two opens of one file give two entries.
    std::vector<int> open = descriptorsOn(file);
    ASSERT_EQ(open.size(), 2u);
    for (int descriptor : open)
        EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);

    // Nobody closed the two files, so the machine's end must. The descriptors belong to this
    // process, and a leaked one would still be listed.
    machine.reset();
    EXPECT_TRUE(descriptorsOn(file).empty());
}

// The names in a directory, so that a stray file left behind shows.
std::set<std::string> namesIn(const std::filesystem::path& directory)
{
    // A directory is listed in no fixed order; a set makes two listings comparable with ==.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// The length goes to DOS as 16 bits, so the text must be shorter than 65536 bytes; a longer one
// fails the check on transferred. The DOS error is left for the caller to check.
std::uint16_t writeText(pc::Dos& dos, std::uint16_t handle, const std::string& text)
{
    std::uint16_t transferred = 0;
    std::uint16_t error = dos.write(handle, text.data(), static_cast<std::uint16_t>(text.size()), transferred);
    EXPECT_EQ(transferred, text.size());
    return error;
}

// A replacement of path made, written with text and committed, as the door file's write-back
// does it; the commit's answer.
std::uint16_t replaceWith(pc::Dos& dos, const char* path, const std::string& text)
{
    std::uint16_t handle = 0;
    EXPECT_EQ(dos.createReplacement(path, handle), ok) << path;
    EXPECT_EQ(writeText(dos, handle, text), ok) << path;
    return dos.commitReplacement(handle);
}

TEST_F(DosFilesTest, ReplacementTakesTheFilesPlaceWithItsModeAndOwner)
{
    auto file = drive.path() / "DATA.BIN";
    ::chmod(file.c_str(), 0640);
    bool canChown = ::chown(file.c_str(), 65534, 65534) == 0; // only root may give a file away
    std::set<std::string> namesBefore = namesIn(drive.path());

    std::uint16_t handle = 0;
    ASSERT_EQ(dos().createReplacement("C:\\data.bin", handle), ok);
    EXPECT_EQ(writeText(dos(), handle, "new contents"), ok);
    EXPECT_EQ(drive.readText("DATA.BIN"), "0123456789") << "the old file stays until the commit";
    EXPECT_EQ(dos().commitReplacement(handle), ok);

    EXPECT_EQ(drive.readText("DATA.BIN"), "new contents");
    EXPECT_EQ(namesIn(drive.path()), namesBefore);
    struct stat info;
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (canChown) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    EXPECT_EQ(dos().commitReplacement(handle), pc::dosError::invalidHandle) << "the handle is closed";

    EXPECT_EQ(replaceWith(dos(), "C:\\FRESH.BIN", "fresh"), ok) << "a file that is missing";
    EXPECT_EQ(drive.readText("FRESH.BIN"), "fresh");
}

// Two doors ending on one node at once: each gets a name of its own, and both succeed.
TEST_F(DosFilesTest, ReplacementsOfOneFileAtOnceDoNotShareAName)
{
    std::uint16_t first = 0, second = 0;
    ASSERT_EQ(dos().createReplacement("C:\\DATA.BIN", first), ok);
    // Both new files exist from here on. If they shared a temporary name, the texts would mix or
    // the second commit would find nothing to rename.
    ASSERT_EQ(dos().createReplacement("C:\\DATA.BIN", second), ok);
    EXPECT_EQ(writeText(dos(), first, "first"), ok);
    EXPECT_EQ(writeText(dos(), second, "second"), ok);
    // Each commit takes the place of whatever is there at that moment, so the later one decides
    // the contents.
    EXPECT_EQ(dos().commitReplacement(first), ok);
    EXPECT_EQ(dos().commitReplacement(second), ok);
    EXPECT_EQ(drive.readText("DATA.BIN"), "second");
}

// However the program goes on or ends, a new file never put in place is taken away.
TEST_F(DosFilesTest, ReplacementNotCommittedIsRemovedAndTheOldFileStays)
{
    std::set<std::string> namesBefore = namesIn(drive.path());
    const std::function<void(std::uint16_t)> endings[] = {
        [&](std::uint16_t handle) { EXPECT_EQ(dos().close(handle), ok); },
        [&](std::uint16_t) { EXPECT_EQ(machine->run([&] { dos().halt(0); }), 0); },
        // The machine's own end, which runs no exit chain (a set-up that failed).
        [&](std::uint16_t) { EXPECT_EQ(machine->run([&] { machine->machine.end(125); }), 125); },
        [&](std::uint16_t) {
            machine.reset();
            machine = std::make_unique<TestMachine>(withDriveC(drive));
        },
    };
    for (const auto& end : endings) {
        std::uint16_t handle = 0;
        ASSERT_EQ(dos().createReplacement("C:\\DATA.BIN", handle), ok);
        EXPECT_EQ(writeText(dos(), handle, "lost"), ok);
        EXPECT_EQ(namesIn(drive.path()).size(), namesBefore.size() + 1);
        end(handle);
        EXPECT_EQ(namesIn(drive.path()), namesBefore);
        EXPECT_EQ(drive.readText("DATA.BIN"), "0123456789");
    }
}

// A BBS that keeps its files elsewhere links them in: the link stays, its target gets the
// new contents, and the new file was made beside the target, where the rename can reach.
TEST_F(DosFilesTest, ReplacementOfALinkReplacesItsTargetAndKeepsTheLink)
{
    drive.writeFile("ELSEWHERE/REAL.BIN", "old");
    ::chmod((drive.path() / "ELSEWHERE" / "REAL.BIN").c_str(), 0604);
    std::filesystem::create_symlink("ELSEWHERE/REAL.BIN", drive.path() / "LINK.BIN");
    std::filesystem::create_symlink("LINK.BIN", drive.path() / "CHAIN.BIN");
    std::set<std::string> namesHere = namesIn(drive.path());

    for (const char* path : { "C:\\LINK.BIN", "C:\\CHAIN.BIN" }) {
        EXPECT_EQ(replaceWith(dos(), path, path), ok) << path;
        EXPECT_EQ(drive.readText("ELSEWHERE/REAL.BIN"), path);
        EXPECT_TRUE(std::filesystem::is_symlink(drive.path() / "LINK.BIN")) << path;
        EXPECT_TRUE(std::filesystem::is_symlink(drive.path() / "CHAIN.BIN")) << path;
        EXPECT_EQ(namesIn(drive.path()), namesHere) << path;
        EXPECT_EQ(namesIn(drive.path() / "ELSEWHERE"), std::set<std::string> { "REAL.BIN" }) << path;
        struct stat info;
        ASSERT_EQ(::stat((drive.path() / "ELSEWHERE" / "REAL.BIN").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0604u) << path;
    }
}

// A link is written through only when its owner is this process's user, root, or the
// owner of the file it leads to: otherwise whoever planted it could have a door run as root
// write a file of root's. Reading through it is no write and stays allowed. Each link of a
// chain counts.
TEST_F(DosFilesTest, LinksAreWrittenThroughOnlyWhenTheirOwnerCouldHaveWrittenTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    constexpr uid_t nobody = 65534;
    drive.writeFile("ROOTS.BIN", "root's own");
    ::chmod((drive.path() / "ROOTS.BIN").c_str(), 0600);
    drive.writeFile("NOBODYS.BIN", "nobody's own");
    ::chown((drive.path() / "NOBODYS.BIN").c_str(), nobody, nobody);
    auto link = [&](const char* name, const char* target, uid_t owner) {
        std::filesystem::create_symlink(target, drive.path() / name);
        ASSERT_EQ(::lchown((drive.path() / name).c_str(), owner, owner), 0);
    };
    link("PLANTED.BIN", "ROOTS.BIN", nobody);
    link("NOBODY2.BIN", "NOBODYS.BIN", nobody);
    link("ROOT2.BIN", "ROOTS.BIN", 0);
    link("CHAIN.BIN", "PLANTED.BIN", 0);
    struct Case {
        const char* path;
        bool followed;
    };
    const Case cases[] = {
        { "C:\\PLANTED.BIN", false }, // nobody's link to root's file
        { "C:\\CHAIN.BIN", false }, // root's link to that link
        { "C:\\NOBODY2.BIN", true }, // nobody's link to nobody's file
        { "C:\\ROOT2.BIN", true }, // this user's (root's) link, last: it may write root's file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::uint16_t expected = c.followed ? ok : pc::dosError::accessDenied;
        std::uint16_t handle = 0;
        ASSERT_EQ(dos().open(c.path, pc::openMode::readWrite, handle), expected);
        if (c.followed) {
            EXPECT_EQ(dos().close(handle), ok);
        }
        ASSERT_EQ(dos().create(c.path, handle), expected);
        if (c.followed) {
            EXPECT_EQ(dos().close(handle), ok);
        }
        ASSERT_EQ(dos().createReplacement(c.path, handle), expected);
        if (c.followed) {
            EXPECT_EQ(dos().close(handle), ok);
        }
        ASSERT_EQ(dos().open(c.path, pc::openMode::readOnly, handle), ok) << "reading writes nothing";
        EXPECT_EQ(dos().close(handle), ok);
        if (!c.followed) {
            EXPECT_EQ(drive.readText("ROOTS.BIN"), "root's own");
        }
    }
}

TEST_F(DosFilesTest, ReplacementIsRefusedWhereOnlyAReplacementWouldDo)
{
    std::filesystem::create_symlink("NOWHERE.BIN", drive.path() / "DANGLING.BIN");
    struct Case {
        const char* path;
        std::uint16_t error;
    };
    // LOCKED.DAT has to be refused by its mode, since a rename over it needs only a writable
    // directory. DANGLING.BIN gives fileNotFound, although a plain missing name is accepted: here
    // the name exists and its target does not.
    const Case cases[] = {
        { "C:\\LOCKED.DAT", pc::dosError::accessDenied },
        { "C:\\SUBDIR", pc::dosError::accessDenied },
        { "C:\\DANGLING.BIN", pc::dosError::fileNotFound },
        { "C:\\MISSING\\DATA.BIN", pc::dosError::pathNotFound },
    };
    std::set<std::string> namesBefore = namesIn(drive.path());
    for (const Case& c : cases) {
        std::uint16_t handle = 0;
        EXPECT_EQ(dos().createReplacement(c.path, handle), c.error) << c.path;
    }
    // A refusal must not leave a temporary file behind.
    EXPECT_EQ(namesIn(drive.path()), namesBefore);
    EXPECT_EQ(drive.readText("LOCKED.DAT"), "locked");
}

// The BBS owns the directory and lets the door write only its file. As root, the
// directory is made immutable, which binds root too.
TEST_F(DosFilesTest, DirectoryThatTakesNoNewFileRefusesAReplacement)
{
    std::filesystem::create_directory(drive.path() / "SEALED");
    drive.writeFile("SEALED/DATA.BIN", "old");
    auto sealed = drive.path() / "SEALED";
    bool immutable = false;
    if (::geteuid() == 0) {
        // A status of 0 means the flag was set. Not every file system supports it, and without it
        // root could not be held back, so the test is skipped.
        immutable = std::system(("chattr +i '" + sealed.string() + "' 2>/dev/null").c_str()) == 0;
        if (!immutable)
            GTEST_SKIP() << "root, and chattr +i does not work on this file system";
    } else {
        ::chmod(sealed.c_str(), 0555);
    }
    std::uint16_t handle = 0;
    // The error is only stored here. The checks wait until the directory is writable again, so
    // that the test does not end with SEALED still closed to clean-up.
    std::uint16_t error = dos().createReplacement("C:\\SEALED\\DATA.BIN", handle);
    if (immutable)
        std::system(("chattr -i '" + sealed.string() + "'").c_str());
    ::chmod(sealed.c_str(), 0755);
    EXPECT_EQ(error, pc::dosError::accessDenied);
    EXPECT_EQ(namesIn(sealed), std::set<std::string> { "DATA.BIN" });
    EXPECT_EQ(drive.readText("SEALED/DATA.BIN"), "old");
}

using testing_support::FaultyFileCalls;
using testing_support::FileCall;
using testing_support::FileCallFault;

// Where in the log the first call of that kind on that descriptor or path stands.
std::size_t positionOf(const FaultyFileCalls& calls, FileCall call, int descriptor, const std::string& path = {})
{
    const auto& log = calls.log();
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].call == call && (path.empty() ? log[i].descriptor == descriptor : log[i].path == path))
            return i;
    }
    ADD_FAILURE() << "no such call in the log";
    return log.size();
}

// What a power loss may keep: the new file's bytes reach the disk before the rename makes
// it the file, and the rename reaches the disk with its directory's sync; nobody but the
// owner could open the new file in between.
TEST_F(DosFilesTest, ReplacementIsSyncedBeforeItsRenameAndItsDirectoryAfter)
{
    FaultyFileCalls calls;
    dos().setHostFileCalls(calls);
    EXPECT_EQ(replaceWith(dos(), "C:\\DATA.BIN", "new contents"), ok);
    EXPECT_EQ(drive.readText("DATA.BIN"), "new contents");

    const auto& log = calls.log();
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log[0].call, FileCall::open);
    EXPECT_EQ(log[0].mode, 0600u) << "the new file is its owner's alone until it has its mode";
    int newFile = log[0].descriptor;
    std::string target = (drive.path() / "DATA.BIN").string();
    std::size_t written = positionOf(calls, FileCall::write, newFile);
    std::size_t synced = positionOf(calls, FileCall::fsync, newFile);
    std::size_t renamed = positionOf(calls, FileCall::rename, -1, target);
    EXPECT_LT(written, synced);
    EXPECT_LT(synced, renamed);
    ASSERT_GT(log.size(), renamed + 2);
    EXPECT_EQ(log[renamed + 1].call, FileCall::open);
    EXPECT_EQ(log[renamed + 1].path, drive.str());
    EXPECT_EQ(log[renamed + 2].call, FileCall::fsync);
    EXPECT_EQ(log[renamed + 2].descriptor, log[renamed + 1].descriptor);
}

// A replacement that is not whole, or not on the disk, never takes the file's place, and
// the error tells a disk without room (where a rewrite in place may still work) from one
// that failed or a file that may grow no further.
TEST_F(DosFilesTest, ReplacementThatIsNotWholeOrNotOnTheDiskIsNeverPutInPlace)
{
    struct Case {
        const char* what;
        FileCallFault fault;
        std::uint16_t error;
    };
    const Case cases[] = {
        { "disk full at the write", { FileCall::write, 1, ENOSPC, true }, pc::dosError::diskFull },
        { "quota full halfway", { FileCall::write, 1, EDQUOT, true, 5 }, pc::dosError::diskFull },
        { "file size limit halfway", { FileCall::write, 1, EFBIG, true, 5 }, pc::dosError::writeFault },
        { "sync fails", { FileCall::fsync, 1, EIO }, pc::dosError::writeFault },
        { "sync finds no room", { FileCall::fsync, 1, ENOSPC }, pc::dosError::diskFull },
        { "close reports the write lost", { FileCall::close, 1, EIO }, pc::dosError::writeFault },
        { "rename finds no room", { FileCall::rename, 1, ENOSPC }, pc::dosError::diskFull },
        { "rename refused", { FileCall::rename, 1, EACCES }, pc::dosError::accessDenied },
    };
    std::set<std::string> namesBefore = namesIn(drive.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyFileCalls calls({ c.fault });
        dos().setHostFileCalls(calls);
        std::uint16_t handle = 0;
        ASSERT_EQ(dos().createReplacement("C:\\DATA.BIN", handle), ok);
        std::uint16_t transferred = 0;
        EXPECT_EQ(dos().write(handle, "new contents", 12, transferred), ok);
        EXPECT_EQ(dos().commitReplacement(handle), c.error);
        EXPECT_EQ(drive.readText("DATA.BIN"), "0123456789");
        EXPECT_EQ(namesIn(drive.path()), namesBefore);
        dos().setHostFileCalls(pc::hostFileCalls());
    }
}

// Once the rename is done every reader finds the new file: a directory that cannot be
// synced leaves at worst the old file whole after a power loss, and is no failure.
TEST_F(DosFilesTest, DirectoryThatCannotBeSyncedLeavesTheReplacementInPlace)
{
    FaultyFileCalls calls({ { FileCall::fsync, 2, EIO } });
    dos().setHostFileCalls(calls);
    EXPECT_EQ(replaceWith(dos(), "C:\\DATA.BIN", "new contents"), ok);
    EXPECT_EQ(drive.readText("DATA.BIN"), "new contents");
}

// A new file would come without the old one's ACLs and extended attributes, and would
// part it from its other names: only a rewrite in place keeps them, so the replacement is
// refused as where the directory takes no new file.
TEST_F(DosFilesTest, ReplacementIsRefusedForAFileWithAttributesOrOtherNames)
{
    drive.writeFile("ATTRS.BIN", "attrs");
    if (::setxattr((drive.path() / "ATTRS.BIN").c_str(), "user.bbs", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    drive.writeFile("LINKED.BIN", "linked");
    std::filesystem::create_hard_link(drive.path() / "LINKED.BIN", drive.path() / "OTHER.BIN");
    std::set<std::string> namesBefore = namesIn(drive.path());
    for (const char* path : { "C:\\ATTRS.BIN", "C:\\LINKED.BIN" }) {
        std::uint16_t handle = 0;
        EXPECT_EQ(dos().createReplacement(path, handle), pc::dosError::accessDenied) << path;
    }
    EXPECT_EQ(namesIn(drive.path()), namesBefore);
    std::uint16_t handle = 0;
    ASSERT_EQ(dos().createReplacement("C:\\DATA.BIN", handle), ok) << "a file of one name and no attributes";
    EXPECT_EQ(dos().close(handle), ok);
}

// A handle whose sharing mode denies others something holds the file alone against every
// other such handle, within one process as between two; an open without one takes no
// lock and is refused nothing, as it was before sharing had any effect.
TEST_F(DosFilesTest, SharingModesThatDenyHoldTheFileAgainstEachOther)
{
    using namespace pc::openMode;
    std::uint16_t held = openFile("C:\\DATA.BIN", readWrite | denyWrite);
    struct Case {
        std::uint8_t mode;
        std::uint16_t error;
    };
    const Case cases[] = {
        { readWrite | denyWrite, pc::dosError::sharingViolation },
        { readOnly | denyAll, pc::dosError::sharingViolation },
        { writeOnly | denyRead, pc::dosError::sharingViolation },
        { readWrite, ok },
        { readWrite | denyNone, ok },
        { readOnly, ok },
    };
    for (const Case& c : cases) {
        std::uint16_t handle = 0;
        EXPECT_EQ(dos().open("C:\\DATA.BIN", c.mode, handle), c.error) << int(c.mode);
        if (c.error == ok) {
            EXPECT_EQ(dos().close(handle), ok);
        }
    }
    EXPECT_EQ(drive.readText("DATA.BIN"), "0123456789");
    EXPECT_EQ(dos().close(held), ok);
    std::uint16_t handle = 0;
    EXPECT_EQ(dos().open("C:\\DATA.BIN", readWrite | denyWrite, handle), ok) << "free again once closed";
    EXPECT_EQ(dos().close(handle), ok);
}

// Another door's write-back puts a new file in place of the one this open found, between
// the open and its lock: the lock on the old file would hold nothing anybody opens. The
// open lets it go and takes the new file, and is refused when another holds that one; a
// name replaced under every try is a busy file.
TEST_F(DosFilesTest, LockedOpenHoldsTheFileTheNameNamesOnceLocked)
{
    // Before each lock, the new file takes the old one's place, as a rename does.
    class ReplacedBeforeTheLock final : public testing_support::FileCallsWithAStepBefore {
    public:
        ReplacedBeforeTheLock(const std::filesystem::path& file, int times)
            : m_file(file)
            , m_times(times)
        {
        }

    private:
        void before() override { }
        int flock(int descriptor, int operation) override
        {
            if (m_times-- > 0) {
                std::filesystem::path next = m_file.string() + ".NEW";
                std::ofstream(next) << "new " << m_times;
                std::filesystem::rename(next, m_file);
            }
            return FileCallsWithAStepBefore::flock(descriptor, operation);
        }
        std::filesystem::path m_file;
        int m_times;
    };
    using namespace pc::openMode;
    struct Case {
        const char* name;
        int replacements;
        bool newFileHeld;
        std::uint16_t error;
        const char* read;
    };
    const Case cases[] = {
        { "replaced once", 1, false, ok, "new 0" },
        { "replaced once, the new file held", 1, true, pc::dosError::sharingViolation, nullptr },
        { "replaced under every try", 1000, false, pc::dosError::sharingViolation, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.writeFile("NODE.DAT", "old");
        ReplacedBeforeTheLock calls(drive.path() / "NODE.DAT", c.replacements);
        dos().setHostFileCalls(calls);
        int other = -1;
        if (c.newFileHeld) {
            // The door that put the new file in place, or a third, holds it already.
            std::filesystem::path next = drive.path() / "NODE.DAT.NEW";
            std::ofstream(next) << "held";
            other = ::open(next.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        }
        std::uint16_t handle = 0;
        std::uint16_t error = dos().open("C:\\NODE.DAT", readWrite | denyWrite, handle);
        dos().setHostFileCalls(pc::hostFileCalls());
        if (other >= 0)
            ::close(other);
        ASSERT_EQ(error, c.error);
        if (c.read) {
            char bytes[16] = {};
            std::uint16_t transferred = 0;
            ASSERT_EQ(dos().read(handle, bytes, sizeof bytes, transferred), ok);
            EXPECT_EQ(std::string(bytes, transferred), c.read);
            int probe = ::open((drive.path() / "NODE.DAT").c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the file under the name is the one held";
            ::close(probe);
            EXPECT_EQ(dos().close(handle), ok);
        }
    }
}

// Two writers appending to one file, as two doors capturing to one file do: each adds
// to the end as it stands, neither writes over what the other added.
TEST_F(DosFilesTest, WritesAtTheEndNeverOverwriteEachOther)
{
    std::uint16_t first = openFile("C:\\DATA.BIN", pc::openMode::readWrite);
    std::uint16_t second = openFile("C:\\DATA.BIN", pc::openMode::readWrite);
    for (std::uint16_t handle : { first, second }) {
        std::uint32_t position = 0;
        EXPECT_EQ(dos().seek(handle, 0, pc::SeekOrigin::end, position), ok);
        EXPECT_EQ(dos().writeAtEnd(handle), ok);
    }
    EXPECT_EQ(writeText(dos(), first, "aaaa"), ok);
    EXPECT_EQ(writeText(dos(), second, "bbbb"), ok);
    EXPECT_EQ(writeText(dos(), first, "cc"), ok);
    EXPECT_EQ(drive.readText("DATA.BIN"), "0123456789aaaabbbbcc");
    EXPECT_EQ(dos().writeAtEnd(99), pc::dosError::invalidHandle);
}

TEST_F(DosFilesTest, CommitFilePutsTheWritesOnTheDiskOrSaysItFailed)
{
    std::uint16_t handle = openFile("C:\\DATA.BIN", pc::openMode::readWrite);
    EXPECT_EQ(dos().commitFile(handle), ok);
    FaultyFileCalls calls({ { FileCall::fsync, 1, EIO } });
    dos().setHostFileCalls(calls);
    EXPECT_EQ(dos().commitFile(handle), pc::dosError::writeFault);
    EXPECT_EQ(dos().commitFile(99), pc::dosError::invalidHandle);
}

// What a run killed while writing a replacement left goes at the next start, once it is
// old enough to be nobody's work in progress; nothing else beside it is touched.
TEST_F(DosFilesTest, StaleReplacementsAreRemovedAndNothingElse)
{
    enum class Kind { file, link, fifo, directory };
    struct Case {
        const char* name;
        Kind kind;
        int secondsOld;
        bool removed;
    };
    const Case cases[] = {
        { "DATA.BIN.0000ABCD", Kind::file, 120, true },
        { "DATA.BIN.FFFFFFFF", Kind::file, 3600, true },
        { "DATA.BIN.0000ABCE", Kind::file, 30, false }, // a run may still be writing it
        { "DATA.BIN.0000abcd", Kind::file, 120, false },
        { "DATA.BIN.ABCD", Kind::file, 120, false },
        { "DATA.BIN.0000ABCG", Kind::file, 120, false },
        { "OTHER.BIN.0000ABCD", Kind::file, 120, false },
        { "DATA.BIN.0000ABCF", Kind::link, 120, false },
        { "DATA.BIN.0000ABD0", Kind::fifo, 120, false },
        { "DATA.BIN.0000ABD1", Kind::directory, 120, false },
    };
    for (const Case& c : cases) {
        auto path = drive.path() / c.name;
        if (c.kind == Kind::file)
            drive.writeFile(c.name, "left");
        else if (c.kind == Kind::link)
            std::filesystem::create_symlink(drive.path() / "LOCKED.DAT", path);
        else if (c.kind == Kind::fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(path);
        struct timeval times[2];
        ::gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= c.secondsOld;
        times[1] = times[0];
        ::lutimes(path.c_str(), times);
    }

    dos().removeStaleReplacements("C:\\data.bin");

    std::set<std::string> names = namesIn(drive.path());
    for (const Case& c : cases)
        EXPECT_EQ(names.contains(c.name), !c.removed) << c.name;
    EXPECT_EQ(drive.readText("LOCKED.DAT"), "locked");
    EXPECT_EQ(drive.readText("DATA.BIN"), "0123456789");
}

TEST_F(DosFilesTest, RemoveDeletesOnlyWritableFiles)
{
    // The name is matched without regard to case, so this removes DATA.BIN and the exact name is
    // missing afterwards.
    EXPECT_EQ(dos().remove("C:\\Data.Bin"), ok);
    EXPECT_FALSE(drive.exists("DATA.BIN"));
    EXPECT_EQ(dos().remove("C:\\DATA.BIN"), pc::dosError::fileNotFound);
    EXPECT_EQ(dos().remove("C:\\SUBDIR"), pc::dosError::accessDenied);
    EXPECT_EQ(dos().remove("C:\\MISSING\\X"), pc::dosError::pathNotFound);
}

TEST_F(DosFilesTest, StandardErrorGoesToTheLog)
{
    LogRecorder log;
    machine->machine.attach(log);
    dos().writeStandardError("line for the log");
    EXPECT_EQ(log.lines, std::vector<std::string> { "line for the log" });
}

} // namespace
