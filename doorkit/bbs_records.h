// The BBS's two records: CONFIG.<node>, the node's configuration, and ZQDOOR.<node>, the
// door file that describes the caller. Each is kept as the bytes the BBS wrote; the
// fields the door uses are read and written at their offsets, and every other byte goes
// back to the BBS exactly as it came.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/le_fields.h"
#include "base/short_string.h"

namespace doorkit {

class BbsConfigRecord {
public:
    static constexpr std::size_t sizeBytes = 10000;
    static constexpr int macroCount = 20;

    std::array<std::uint8_t, sizeBytes> bytes {};

    base::ShortString doorFileDirectory() const { return base::readCounted(bytes, 174); }
    base::ShortString captureDirectory() const { return base::readCounted(bytes, 723); }
    std::uint8_t portIrq() const { return bytes[845]; }
    base::ShortString portVectorText() const { return base::readCounted(bytes, 846, 3); }
    base::ShortString portAddressText() const { return base::readCounted(bytes, 850, 6); }
    std::uint8_t comPortNumber() const { return bytes[857]; }
    std::uint8_t statusBarForeground() const { return bytes[1546]; }
    std::uint8_t statusBarBackground() const { return bytes[1547]; }
    std::uint8_t alertForeground() const { return bytes[1548]; }
    bool localAnsiColourOff() const { return bytes[1553] != 0; }
    // Macro k, 1 to 20: Shift+F1..F10 send 1 to 10, Ctrl+F1..F10 send 11 to 20.
    base::ShortString sysopMacro(int k) const { return base::readCounted(bytes, 2313 + 66 * (k - 1), 65); }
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

class DropFileRecord {
public:
    static constexpr std::size_t sizeBytes = 1453;

    std::array<std::uint8_t, sizeBytes> bytes {};

    base::ShortString callerName() const { return base::readCounted(bytes, 0, 30); }
    base::ShortString callerInfo() const { return base::readCounted(bytes, 31); }
    base::ShortString conferenceAccess() const { return base::readCounted(bytes, 202, 11); }
    std::uint8_t securityLevel() const { return bytes[214]; }
    std::int32_t uploadCount() const { return base::readI32(bytes, 227); }
    std::int32_t downloadCount() const { return base::readI32(bytes, 231); }
    double uploadAmount() const { return base::readF64(bytes, 235); }
    double downloadAmount() const { return base::readF64(bytes, 243); }
    std::int32_t secondsAllowed() const { return base::readI32(bytes, 368); }
    void setSecondsAllowed(std::int32_t seconds) { base::writeI32(bytes, 368, seconds); }
    base::ShortString callerGraphics() const { return base::readCounted(bytes, 761, 3); }
    std::int32_t baudRate() const { return base::readI32(bytes, 1114); }

    bool flag(DropFileFlag which) const { return bytes[static_cast<std::size_t>(which)] != 0; }
    // The door writes 0 or 1 into the flags it changes.
    void setFlag(DropFileFlag which, bool on) { bytes[static_cast<std::size_t>(which)] = on ? 1 : 0; }
    // Toggling writes 0 over any non-zero value and 1 over 0.
    void toggleFlag(DropFileFlag which) { setFlag(which, !flag(which)); }
};

} // namespace doorkit
