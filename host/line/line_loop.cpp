#include "host/line/line_loop.h"

namespace host {

bool LoopbackPlug::transmitByte(std::uint8_t byte)
{
    if (m_looped.size() >= loopbackLimitBytes)
        return false;
    m_looped.push(byte);
    return true;
}

pc::ModemInputs LoopbackPlug::modemInputs() const
{
    return { .cts = m_outputs.rts, .dsr = m_outputs.dtr, .ri = false, .dcd = m_outputs.dtr };
}

} // namespace host
