// The display adapter's status register (3DAh on colour adapters, 3BAh on monochrome):
// bit 0 is set while the beam is in a retrace, bit 3 during the vertical retrace. Reads
// step through the display cycle, so that a program waiting for a retrace gets one.
#pragma once

#include <cstdint>

#include "pc/io_bus.h"

namespace pc {

class CgaStatusPort final : public IoDevice {
public:
    static constexpr std::uint16_t colourPort = 0x3DA;
    static constexpr std::uint16_t monoPort = 0x3BA;
    static constexpr std::uint8_t retraceBit = 0x01;
    static constexpr std::uint8_t verticalRetraceBit = 0x08;

    explicit CgaStatusPort(std::uint16_t port)
        : m_port(port)
    {
    }
    void attachTo(IoBus& bus) { bus.claim(m_port, 1, *this); }

    std::uint8_t ioRead(std::uint16_t port) override;
    void ioWrite(std::uint16_t, std::uint8_t) override { }

private:
    std::uint16_t m_port;
    std::uint32_t m_reads = 0;
};

} // namespace pc
