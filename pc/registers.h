// The register set that a software interrupt call passes and returns.
#pragma once

#include <cstdint>

namespace pc {

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0;
    bool carry = false;
    bool zero = false;

    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
    std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }

    void setAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | v << 8); }
    void setAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    void setBh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | v << 8); }
    void setBl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
    void setCh(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0x00FF) | v << 8); }
    void setCl(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0xFF00) | v); }
    void setDh(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0x00FF) | v << 8); }
    void setDl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }
};

} // namespace pc
