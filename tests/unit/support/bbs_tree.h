// A BBS on a temporary drive C for tests of the kit's start and end: its CONFIG.3 and
// ZQDOOR.3 written field by field, every other byte of the door file a pattern, so that a
// byte the door must not touch shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/le_fields.h"
#include "doorkit/bbs_records.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace testing_support {

// CONFIG.<node>, field by field.
inline std::vector<std::uint8_t> configRecord(
    const std::string& doorDirectory, const std::string& captureDirectory, std::uint8_t comPort = 1)
{
    std::vector<std::uint8_t> bytes(doorkit::BbsConfigRecord::sizeBytes, 0);
    base::writeCounted(bytes, doorkit::configField::doorFileDirectory, doorDirectory, base::ShortString::maxLength);
    base::writeCounted(bytes, doorkit::configField::captureDirectory, captureDirectory, base::ShortString::maxLength);
    bytes[doorkit::configField::comPortNumber] = comPort;
    return bytes;
}

struct DoorFileFields {
    bool localMode = true;
    bool statusBarOn = false;
    bool captureOn = false;
    std::string graphics = "ANS";
    std::int32_t secondsAllowed = 3600;
    std::int32_t baudRate = 38400;
};

// ZQDOOR.<node>: every byte a pattern, so that a byte the door must not touch shows.
inline std::vector<std::uint8_t> doorRecord(
    const DoorFileFields& fields, std::size_t sizeBytes = doorkit::DropFileRecord::sizeBytes)
{
    std::vector<std::uint8_t> bytes(sizeBytes);
    for (std::size_t i = 0; i < sizeBytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    bytes[doorkit::offsetOf(doorkit::DropFileFlag::localMode)] = fields.localMode;
    bytes[doorkit::offsetOf(doorkit::DropFileFlag::statusBarOn)] = fields.statusBarOn;
    bytes[doorkit::offsetOf(doorkit::DropFileFlag::captureOn)] = fields.captureOn;
    base::writeCounted(
        bytes, doorkit::doorField::callerGraphics, fields.graphics, doorkit::doorField::callerGraphicsCapacity);
    base::writeI32(bytes, doorkit::doorField::secondsAllowed, fields.secondsAllowed);
    base::writeI32(bytes, doorkit::doorField::baudRate, fields.baudRate);
    // The status bar shows these; keep them numbers it can show.
    base::writeF64(bytes, doorkit::doorField::uploadAmount, 1234.0);
    base::writeF64(bytes, doorkit::doorField::downloadAmount, 56.0);
    return bytes;
}

// A BBS on drive C: C:\BBS\CONFIG.3, the door file in C:\BBS\DOOR, capture in C:\BBS\CAP.
struct BbsTree {
    TempDir dir;
    TestMachineOptions options(
        std::vector<std::string> arguments = { "3" }, std::vector<std::string> environment = { "SYSTEM=C:\\BBS" }) const
    {
        TestMachineOptions result;
        result.drives['C'] = dir.str();
        result.arguments = std::move(arguments);
        result.environment = std::move(environment);
        return result;
    }
    void writeConfig(std::uint8_t comPort = 1) const
    {
        dir.writeFile("BBS/CONFIG.3", configRecord("C:\\BBS\\DOOR", "C:\\BBS\\CAP", comPort));
    }
    void writeDoorFile(const DoorFileFields& fields, std::size_t sizeBytes = doorkit::DropFileRecord::sizeBytes) const
    {
        dir.writeFile("BBS/DOOR/ZQDOOR.3", doorRecord(fields, sizeBytes));
    }
    std::vector<std::uint8_t> doorFile() const { return dir.readFile("BBS/DOOR/ZQDOOR.3"); }
};

// The names in the door file's directory, so that a stray new file shows.
inline std::set<std::string> doorDirectoryNames(const BbsTree& bbs)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(bbs.dir.path() / "BBS" / "DOOR"))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace testing_support
