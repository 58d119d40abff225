// What the program sees of the processor: the interrupt flag and the vector table.
//
// Vectors hold handler functions instead of far addresses. A hardware interrupt calls the
// handler of its vector with the flag off and restores the flag afterwards, as IRET would.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

using InterruptHandler = void (*)();

class Cpu {
public:
    bool interruptsEnabled() const { return m_interruptsEnabled; }
    void setInterruptsEnabled(bool enabled) { m_interruptsEnabled = enabled; }

    InterruptHandler vector(std::uint8_t number) const { return m_vectors[number]; }
    void setVector(std::uint8_t number, InterruptHandler handler) { m_vectors[number] = handler; }

private:
    bool m_interruptsEnabled = true;
    std::array<InterruptHandler, 256> m_vectors {};
};

} // namespace pc
