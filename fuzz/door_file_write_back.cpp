// The door file's write-back with the host's file calls failing: any open, write, sync,
// truncate, rename or close at any step, once or from then on, for any reason (a full disk
// or quota, a file size limit, a refusal, an I/O error, an interrupted call), on a door
// file that may have another name, an extended attribute, a symbolic link to it or more
// than one record. Whatever fails, the BBS finds its record whole: the old one, or the
// new one; a write-back that ends in order has put the new one there, alone; an end with
// an error is a run-time error that a failing file may cause; nothing the door made is
// left behind, and the file keeps its other name and its attributes. And the node stays
// held until the record is back: before every host file call of the write-back, another
// door's try at the node's lock is refused while the door file's name still leads to the
// file held since start-up.
//
// Input: a byte of set-up (bit 0 another name for the door file, bit 1 an extended
// attribute on it, bit 2 the door file a symbolic link to a file in C:\NODES, bit 3 a
// door file of two records), a byte of seconds the session lasts, then faults, four bytes
// each: the call (its kind, modulo six), the occurrence of that kind that fails (from 1),
// the reason (an index into a table of errno values) and the fault's flags (bit 0 every
// later call of that kind fails too, bit 1 only writes and syncs of new files fail, as on
// a full disk; bits 2-7 times 32: the bytes a failing write to a new file puts in first).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "doorkit/bbs_records.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "fuzz/fuzz_machine.h"
#include "tests/unit/support/faulty_file_calls.h"
#include "tests/unit/support/file_calls_with_a_step_before.h"

namespace {

using testing_support::FileCall;
using testing_support::FileCallFault;

constexpr std::uint8_t otherName = 0x01;
constexpr std::uint8_t extendedAttribute = 0x02;
constexpr std::uint8_t linkedIn = 0x04;
constexpr std::uint8_t twoRecords = 0x08;
constexpr std::uint8_t fromThenOn = 0x01;
constexpr std::uint8_t newFilesOnly = 0x02;
constexpr unsigned partialShift = 2;
constexpr std::size_t partialUnitBytes = 32;
constexpr std::size_t faultsAtMost = 8;

constexpr std::array<FileCall, 6> calls { FileCall::open, FileCall::write, FileCall::fsync, FileCall::ftruncate,
    FileCall::rename, FileCall::close };
constexpr std::array<int, 12> reasons { ENOSPC, EDQUOT, EFBIG, EACCES, EPERM, EIO, EINTR, EXDEV, ENOENT, EROFS, EINVAL,
    EBUSY };
// An orderly end, or what a failing file ends the program with: a DOS error (file or path
// not found, access denied, write fault) or a short write.
constexpr std::array<int, 5> fileErrorEnds { 2, 3, 5, 29, 101 };

const std::string linkedTarget = "NODES/DROP1.DAT";
const std::string otherNameOfTheFile = "NODES/ALSO1.DAT";
const char* const attributeName = "user.bbs.node";

// Another door trying the node before each host file call: the door file's name opened,
// and, while it still leads to the file the session holds, its lock asked for as a door
// asks for it. The calls themselves go on to `goingOnTo`.
class NodeLockProbe final : public testing_support::FileCallsWithAStepBefore {
public:
    NodeLockProbe(pc::HostFileCalls& goingOnTo, std::string doorFile)
        : FileCallsWithAStepBefore(goingOnTo)
        , m_doorFile(std::move(doorFile))
    {
        ::stat(m_doorFile.c_str(), &m_held);
    }
    bool nodeWasFree() const { return m_nodeWasFree; }

private:
    void before() override
    {
        int descriptor = ::open(m_doorFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0)
            return;
        struct stat opened;
        if (::fstat(descriptor, &opened) == 0 && opened.st_dev == m_held.st_dev && opened.st_ino == m_held.st_ino
            && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            m_nodeWasFree = true;
        ::close(descriptor);
    }

    std::string m_doorFile;
    struct stat m_held { };
    bool m_nodeWasFree = false;
};

std::vector<FileCallFault> faultsFrom(fuzzing::InputReader& input)
{
    std::vector<FileCallFault> faults;
    while (!input.empty() && faults.size() < faultsAtMost) {
        FileCallFault fault { calls[input.byte() % calls.size()], 1 + input.byte() % 16,
            reasons[input.byte() % reasons.size()] };
        std::uint8_t flags = input.byte();
        fault.fromThenOn = (flags & fromThenOn) != 0;
        fault.newFilesOnly = (flags & newFilesOnly) != 0;
        fault.partialBytes = (flags >> partialShift) * partialUnitBytes;
        faults.push_back(fault);
    }
    return faults;
}

// Every file under the drive, directories included, by its path from the drive's root.
std::set<std::string> everythingOnTheDrive()
{
    std::set<std::string> names;
    const std::filesystem::path root = fuzzing::DriveDirectory::instance().path();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        names.insert(std::filesystem::relative(entry.path(), root).string());
    return names;
}

std::vector<std::uint8_t> firstRecordOf(const std::vector<std::uint8_t>& bytes)
{
    return { bytes.begin(), bytes.begin() + std::min(bytes.size(), doorkit::DropFileRecord::sizeBytes) };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    std::uint8_t setUp = input.byte();
    std::uint8_t seconds = input.byte();
    fuzzing::SessionChoice choice;
    choice.remote = false;
    fuzzing::FuzzMachine fuzz(choice);
    const fuzzing::DriveDirectory& drive = fuzzing::DriveDirectory::instance();

    doorkit::DropFileRecord door = fuzzing::startingDoorFile(choice);
    std::vector<std::uint8_t> doorBytes(door.bytes.begin(), door.bytes.end());
    if (setUp & twoRecords)
        doorBytes.insert(doorBytes.end(), door.bytes.begin(), door.bytes.end());
    fuzz.writeBbsFiles(fuzzing::startingConfig().bytes, doorBytes);
    const std::filesystem::path root = drive.path();
    std::filesystem::path doorFile = root / fuzzing::doorFile;
    if (setUp & linkedIn) {
        std::filesystem::create_directory(root / "NODES");
        std::filesystem::rename(doorFile, root / linkedTarget);
        std::filesystem::create_symlink(linkedTarget, doorFile);
        doorFile = root / linkedTarget;
    }
    if (setUp & otherName) {
        std::filesystem::create_directories(root / "NODES");
        std::filesystem::create_hard_link(doorFile, root / otherNameOfTheFile);
    }
    bool attributeSet = (setUp & extendedAttribute) && ::setxattr(doorFile.c_str(), attributeName, "1", 1, 0) == 0;

    fuzzing::require(!fuzz.run(doorkit::initDoorKit), "start-up from the starting records opens a session");
    fuzz.test.clock.advanceTicks(seconds * 182u / 10u);
    std::set<std::string> namesBefore = everythingOnTheDrive();

    testing_support::FaultyFileCalls faulty(faultsFrom(input));
    NodeLockProbe otherDoor(faulty, (root / fuzzing::doorFile).string());
    fuzz.test.machine.dos().setHostFileCalls(otherDoor);
    std::optional<int> ended = fuzz.test.run(doorkit::endDoorSession);
    fuzz.test.machine.dos().setHostFileCalls(pc::hostFileCalls());
    fuzzing::require(!otherDoor.nodeWasFree(), "the node stays held until the record is back");

    const std::vector<std::uint8_t> oldRecord = firstRecordOf(doorBytes);
    const std::vector<std::uint8_t> newRecord(
        doorkit::doorSession().dropFile.bytes.begin(), doorkit::doorSession().dropFile.bytes.end());
    std::optional<std::vector<std::uint8_t>> after = drive.readFile(std::filesystem::relative(doorFile, root).string());
    fuzzing::require(after.has_value(), "the door file is still there");
    std::vector<std::uint8_t> record = firstRecordOf(*after);
    fuzzing::require(
        record == oldRecord || record == newRecord, "the door file holds the old record or the new, whole");
    if (!ended) {
        fuzzing::require(*after == newRecord, "a write-back that ends in order leaves the new record alone");
    } else {
        fuzzing::require(std::find(fileErrorEnds.begin(), fileErrorEnds.end(), *ended) != fileErrorEnds.end(),
            "a failed write-back ends with the run-time error of a failing file");
    }
    fuzzing::require(everythingOnTheDrive() == namesBefore, "nothing the write-back made is left behind");
    if (setUp & linkedIn)
        fuzzing::require(std::filesystem::is_symlink(root / fuzzing::doorFile), "the door file's link stays a link");
    if (setUp & otherName)
        fuzzing::require(drive.readFile(otherNameOfTheFile) == after, "the door file's other name is the same file");
    if (attributeSet)
        fuzzing::require(
            ::getxattr(doorFile.c_str(), attributeName, nullptr, 0) == 1, "the door file keeps its extended attribute");
    return 0;
}
