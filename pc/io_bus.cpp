#include "pc/io_bus.h"

namespace pc {

void IoBus::claim(std::uint16_t first, std::uint16_t count, IoDevice& device)
{
    for (std::uint32_t port = first; port < static_cast<std::uint32_t>(first) + count && port < portCount; ++port)
        m_devices[port] = &device;
}

void IoBus::release(IoDevice& device)
{
    for (auto& claimed : m_devices) {
        if (claimed == &device)
            claimed = nullptr;
    }
}

std::uint8_t IoBus::tracedRead(std::uint16_t port)
{
    IoDevice* device = m_devices[port];
    std::uint8_t value = device ? device->ioRead(port) : unclaimedPortValue;
    m_trace(port, value, IoDirection::read);
    return value;
}

} // namespace pc
