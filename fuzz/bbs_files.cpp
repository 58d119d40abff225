// The BBS's two files, CONFIG.<node> and ZQDOOR.<node>, as start-up reads them: every
// field the kit uses (directories, port, colours, caller, flags, amounts, speed), records
// cut short, the status bar drawn from them, and the twenty macros written through the
// colour codes. A session that shut down gives the BBS its door file back as it came, but
// for the time left, which is never more than the time allowed.
//
// Input: two bytes of session choice, from which the starting records are made, then
// changes to them, each a byte (0: write into CONFIG, 1: write into ZQDOOR, 2: cut CONFIG,
// 3: cut ZQDOOR), a 16-bit offset and, for a write, a length byte and the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "doorkit/bbs_records.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_frame.h"
#include "fuzz/fuzz_machine.h"

namespace {

constexpr std::size_t secondsAllowedOffset = doorkit::doorField::secondsAllowed;
constexpr std::size_t secondsAllowedBytes = sizeof(std::int32_t);
// A change's first byte: which file, and whether it writes bytes or cuts the file.
constexpr std::uint8_t changeOfDoorFile = 0x01;
constexpr std::uint8_t changeCuts = 0x02;

struct BbsFiles {
    std::vector<std::uint8_t> config;
    std::vector<std::uint8_t> door;
};

void applyChange(BbsFiles& files, fuzzing::InputReader& input)
{
    std::uint8_t kind = input.byte();
    bool ofDoorFile = (kind & changeOfDoorFile) != 0;
    std::vector<std::uint8_t>& file = ofDoorFile ? files.door : files.config;
    std::size_t recordBytes = ofDoorFile ? doorkit::DropFileRecord::sizeBytes : doorkit::BbsConfigRecord::sizeBytes;
    std::size_t offset = input.word() % recordBytes;
    if ((kind & changeCuts) != 0) {
        file.resize(std::min(file.size(), offset));
        return;
    }
    for (std::uint8_t byte : input.bytes(input.byte())) {
        if (offset < file.size())
            file[offset++] = byte;
    }
}

// Start-up creates the capture file in its directory and shut-down writes the door file in
// its own: both are kept on drive C:, the run's own directory, so that no input has the
// fuzzer write anywhere else on this machine. The rest of each path is the input's.
void keepOnDriveC(std::vector<std::uint8_t>& config, std::size_t offset)
{
    constexpr std::uint8_t driveLength = 2;
    if (config.size() < offset + 1 + driveLength)
        return;
    config[offset] = std::max(config[offset], driveLength);
    config[offset + 1] = 'C';
    config[offset + 2] = ':';
}

void writeMacros()
{
    for (int k = 1; k <= doorkit::BbsConfigRecord::macroCount; ++k)
        doorkit::writeCoded(doorkit::doorSession().config.sysopMacro(k));
}

void requireDoorFileGivenBack(const std::vector<std::uint8_t>& door)
{
    std::optional<std::vector<std::uint8_t>> written = fuzzing::DriveDirectory::instance().readFile(fuzzing::doorFile);
    fuzzing::require(written && written->size() == doorkit::DropFileRecord::sizeBytes,
        "shut-down writes the door file back as one whole record");
    for (std::size_t i = 0; i < written->size(); ++i) {
        bool timeLeftField = i >= secondsAllowedOffset && i < secondsAllowedOffset + secondsAllowedBytes;
        fuzzing::require(timeLeftField || (*written)[i] == door[i], "the door file goes back as it came");
    }
    // Signed, as the BBS counts it: below 0 when the time ran out, never above what it gave.
    std::int32_t timeLeft = base::readI32(*written, secondsAllowedOffset);
    fuzzing::require(
        timeLeft <= base::readI32(door, secondsAllowedOffset), "the time left is no more than the time allowed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    fuzzing::SessionChoice choice = fuzzing::SessionChoice::from(input);
    fuzzing::FuzzMachine fuzz(choice);
    auto config = fuzzing::startingConfig();
    auto door = fuzzing::startingDoorFile(choice);
    BbsFiles files { { config.bytes.begin(), config.bytes.end() }, { door.bytes.begin(), door.bytes.end() } };
    while (!input.empty())
        applyChange(files, input);
    keepOnDriveC(files.config, doorkit::configField::doorFileDirectory);
    keepOnDriveC(files.config, doorkit::configField::captureDirectory);
    fuzz.writeBbsFiles(files.config, files.door);

    bool ended = fuzz.run(doorkit::initDoorKit).has_value();
    if (!ended) {
        fuzzing::require(files.config.size() == doorkit::BbsConfigRecord::sizeBytes
                && files.door.size() == doorkit::DropFileRecord::sizeBytes,
            "a session opens only from whole records");
        fuzz.requireSessionInvariants();
        // Nothing more comes from the caller: a pause in a macro waits to the session's end.
        fuzz.sides.play({});
        ended = fuzz.run(writeMacros).has_value();
    }
    if (!ended) {
        fuzz.requireSessionInvariants();
        ended = fuzz.run(doorkit::endDoorSession).has_value();
        if (!ended)
            requireDoorFileGivenBack(files.door);
    }
    fuzz.requireScreenBounds();
    return 0;
}
