#include "pc/io_bus.h"

namespace pc {

void IoBus::claim(std::uint16_t first, std::uint16_t count, IoDevice& device)
{
    for (std::uint32_t port = first; port < static_cast<std::uint32_t>(first) + count && port < m_devices.size();
         ++port)
        m_devices[port] = &device;
}

void IoBus::release(IoDevice& device)
{
    for (auto& claimed : m_devices) {
        if (claimed == &device)
            claimed = nullptr;
    }
}

std::uint8_t IoBus::read(std::uint16_t port)
{
    IoDevice* device = m_devices[port];
    std::uint8_t value = device ? device->ioRead(port) : 0xFF;
    if (m_trace)
        m_trace(port, value, IoDirection::read);
    return value;
}

void IoBus::write(std::uint16_t port, std::uint8_t value)
{
    if (m_trace)
        m_trace(port, value, IoDirection::write);
    if (IoDevice* device = m_devices[port])
        device->ioWrite(port, value);
}

} // namespace pc
