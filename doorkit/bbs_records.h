// The BBS's records: CONFIG.<node>, the node's configuration, ZQDOOR.<node>, the door
// file that describes the caller, and NODE.<n>, who is on node n and what they are doing.
// Each is kept as the bytes the BBS wrote; the fields the door uses are read and written
// at their offsets, and every other byte goes back to the BBS exactly as it came. Whatever
// writes these records (the demo tool, the tests) takes the offsets from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/le_fields.h"
#include "base/short_string.h"
#include "nodes/bbs_record_nodes.h"

namespace doorkit {

// Where CONFIG.<node> keeps the fields the door uses, and the room of the texts the door
// reads no further than their field.
namespace configField {
inline constexpr std::size_t doorFileDirectory = 174;
inline constexpr std::size_t captureDirectory = 723;
inline constexpr std::size_t portIrq = 845;
inline constexpr std::size_t portVectorText = 846;
inline constexpr std::size_t portVectorCapacity = 3;
inline constexpr std::size_t portAddressText = 850;
inline constexpr std::size_t portAddressCapacity = 6;
inline constexpr std::size_t comPortNumber = 857;
inline constexpr std::size_t statusBarForeground = 1546;
inline constexpr std::size_t statusBarBackground = 1547;
inline constexpr std::size_t alertForeground = 1548;
inline constexpr std::size_t localAnsiColourOff = 1553;
// The twenty sysop macros, one after another.
inline constexpr std::size_t firstMacro = 2313;
inline constexpr std::size_t macroStride = 66;
inline constexpr std::size_t macroCapacity = 65;

// Where macro k, 1 to 20, starts.
constexpr std::size_t macro(int k)
{
    return firstMacro + macroStride * static_cast<std::size_t>(k - 1);
}
} // namespace configField

// Where ZQDOOR.<node> keeps the fields the door uses, and the room of its texts. The
// flags have their own offsets, in DropFileFlag.
namespace doorField {
inline constexpr std::size_t callerName = 0;
inline constexpr std::size_t callerNameCapacity = 30;
inline constexpr std::size_t callerInfo = 31;
inline constexpr std::size_t callerInfoCapacity = 170;
inline constexpr std::size_t conferenceAccess = 202;
inline constexpr std::size_t conferenceAccessCapacity = 11;
inline constexpr std::size_t securityLevel = 214;
inline constexpr std::size_t uploadCount = 227;
inline constexpr std::size_t downloadCount = 231;
inline constexpr std::size_t uploadAmount = 235;
inline constexpr std::size_t downloadAmount = 243;
inline constexpr std::size_t secondsAllowed = 368;
inline constexpr std::size_t callerGraphics = 761;
inline constexpr std::size_t callerGraphicsCapacity = 3;
inline constexpr std::size_t baudRate = 1114;
} // namespace doorField

// Where NODE.<n> keeps who is on the node and what they are doing: the node readers' layout.
namespace nodeField = nodes::bbsNodeField;

class BbsConfigRecord {
public:
    static constexpr std::size_t sizeBytes = 10000;
    static constexpr int macroCount = 20;

    std::array<std::uint8_t, sizeBytes> bytes {};

    base::ShortString doorFileDirectory() const { return base::readCounted(bytes, configField::doorFileDirectory); }
    base::ShortString captureDirectory() const { return base::readCounted(bytes, configField::captureDirectory); }
    std::uint8_t portIrq() const { return bytes[configField::portIrq]; }
    base::ShortString portVectorText() const
    {
        return base::readCounted(bytes, configField::portVectorText, configField::portVectorCapacity);
    }
    base::ShortString portAddressText() const
    {
        return base::readCounted(bytes, configField::portAddressText, configField::portAddressCapacity);
    }
    std::uint8_t comPortNumber() const { return bytes[configField::comPortNumber]; }
    std::uint8_t statusBarForeground() const { return bytes[configField::statusBarForeground]; }
    std::uint8_t statusBarBackground() const { return bytes[configField::statusBarBackground]; }
    std::uint8_t alertForeground() const { return bytes[configField::alertForeground]; }
    bool localAnsiColourOff() const { return bytes[configField::localAnsiColourOff] != 0; }
    // Macro k, 1 to 20: Shift+F1..F10 send 1 to 10, Ctrl+F1..F10 send 11 to 20.
    base::ShortString sysopMacro(int k) const
    {
        return base::readCounted(bytes, configField::macro(k), configField::macroCapacity);
    }
};

// Offsets of the door file's flags, each a byte: 0 false, anything else true.
enum class DropFileFlag : std::size_t {
    sysopChatted = 737,
    carrierLost = 740,
    statusFlagS = 754,
    statusFlagC = 755,
    statusBarOn = 756,
    captureOn = 757,
    statusFlagF = 758,
    alertFlag = 760,
    localMode = 765,
};

constexpr std::size_t offsetOf(DropFileFlag flag)
{
    return static_cast<std::size_t>(flag);
}

class DropFileRecord {
public:
    static constexpr std::size_t sizeBytes = 1453;

    std::array<std::uint8_t, sizeBytes> bytes {};

    base::ShortString callerName() const
    {
        return base::readCounted(bytes, doorField::callerName, doorField::callerNameCapacity);
    }
    base::ShortString callerInfo() const { return base::readCounted(bytes, doorField::callerInfo); }
    base::ShortString conferenceAccess() const
    {
        return base::readCounted(bytes, doorField::conferenceAccess, doorField::conferenceAccessCapacity);
    }
    std::uint8_t securityLevel() const { return bytes[doorField::securityLevel]; }
    std::int32_t uploadCount() const { return base::readI32(bytes, doorField::uploadCount); }
    std::int32_t downloadCount() const { return base::readI32(bytes, doorField::downloadCount); }
    double uploadAmount() const { return base::readF64(bytes, doorField::uploadAmount); }
    double downloadAmount() const { return base::readF64(bytes, doorField::downloadAmount); }
    std::int32_t secondsAllowed() const { return base::readI32(bytes, doorField::secondsAllowed); }
    void setSecondsAllowed(std::int32_t seconds) { base::writeI32(bytes, doorField::secondsAllowed, seconds); }
    base::ShortString callerGraphics() const
    {
        return base::readCounted(bytes, doorField::callerGraphics, doorField::callerGraphicsCapacity);
    }
    std::int32_t baudRate() const { return base::readI32(bytes, doorField::baudRate); }

    bool flag(DropFileFlag which) const { return bytes[offsetOf(which)] != 0; }
    // The door writes 0 or 1 into the flags it changes.
    void setFlag(DropFileFlag which, bool on) { bytes[offsetOf(which)] = on ? 1 : 0; }
    // Toggling writes 0 over any non-zero value and 1 over 0.
    void toggleFlag(DropFileFlag which) { setFlag(which, !flag(which)); }
};

// NODE.<n>, as the BBS wrote it.
class NodeStatusRecord {
public:
    static constexpr std::size_t sizeBytes = 106;

    std::array<std::uint8_t, sizeBytes> bytes {};

    base::ShortString userName() const
    {
        return base::readCounted(bytes, nodeField::userName, nodeField::userNameCapacity);
    }
    void clearUserName() { bytes[nodeField::userName] = 0; }
    std::uint8_t statusCode() const { return bytes[nodeField::statusCode]; }
    base::ShortString statusParameter() const
    {
        return base::readCounted(bytes, nodeField::statusParameter, nodeField::statusParameterCapacity);
    }
    bool nodeInactive() const { return bytes[nodeField::nodeInactive] != 0; }
};

} // namespace doorkit
