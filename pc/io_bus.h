// The PC's I/O port space. Devices claim port ranges; a read from a port nobody claims
// gives FFh and a write to one is lost, which is how an empty card slot looks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/zeroed_block.h"

namespace pc {

class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual std::uint8_t ioRead(std::uint16_t port) = 0;
    virtual void ioWrite(std::uint16_t port, std::uint8_t value) = 0;
};

enum class IoDirection { read, write };

class IoBus {
public:
    using TraceHook = std::function<void(std::uint16_t port, std::uint8_t value, IoDirection)>;

    // Claims ports first .. first + count - 1; a later claim of a port replaces an earlier one.
    void claim(std::uint16_t first, std::uint16_t count, IoDevice& device);
    void release(IoDevice& device);

    // Every port access of the program comes here, a serial port's some ten a character,
    // so the look-up is inline and a trace costs one test while it is off.
    std::uint8_t read(std::uint16_t port)
    {
        if (m_trace) [[unlikely]]
            return tracedRead(port);
        IoDevice* device = m_devices[port];
        return device ? device->ioRead(port) : unclaimedPortValue;
    }
    void write(std::uint16_t port, std::uint8_t value)
    {
        if (m_trace) [[unlikely]]
            m_trace(port, value, IoDirection::write);
        if (IoDevice* device = m_devices[port])
            device->ioWrite(port, value);
    }

    // Sees every access with its value; off unless a test or a trace asks for it.
    void setTrace(TraceHook hook) { m_trace = std::move(hook); }

private:
    static constexpr std::uint8_t unclaimedPortValue = 0xFF;
    static constexpr std::size_t portCount = 65536;

    std::uint8_t tracedRead(std::uint16_t port);

    // A claim as it was made, so that a release clears only the ports a device could hold
    // and the rest of the table is never touched.
    struct Claim {
        std::uint16_t first;
        std::uint16_t count;
        IoDevice* device;
    };

    ZeroedBlock<IoDevice*> m_devices { portCount };
    std::vector<Claim> m_claims;
    TraceHook m_trace;
};

} // namespace pc
