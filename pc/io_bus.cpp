#include "pc/io_bus.h"

#include <vector>

namespace pc {

void IoBus::claim(std::uint16_t first, std::uint16_t count, IoDevice& device)
{
    for (std::uint32_t port = first; port < static_cast<std::uint32_t>(first) + count && port < portCount; ++port)
        m_devices[port] = &device;
    m_claims.push_back({ first, count, &device });
}

void IoBus::release(IoDevice& device)
{
    for (const Claim& claim : m_claims) {
        if (claim.device != &device)
            continue;
        for (std::uint32_t port = claim.first; port < std::uint32_t { claim.first } + claim.count && port < portCount;
             ++port) {
            if (m_devices[port] == &device)
                m_devices[port] = nullptr;
        }
    }
    std::erase_if(m_claims, [&](const Claim& claim) { return claim.device == &device; });
}

std::uint8_t IoBus::tracedRead(std::uint16_t port)
{
    IoDevice* device = m_devices[port];
    std::uint8_t value = device ? device->ioRead(port) : unclaimedPortValue;
    m_trace(port, value, IoDirection::read);
    return value;
}

} // namespace pc
