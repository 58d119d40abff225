#include "pc/cga_status_port.h"

namespace pc {

namespace {
// Reads per scan line and scan lines per frame of the simulated beam; small, since
// nothing depends on the real figures, only on the bits changing.
constexpr std::uint32_t readsPerLine = 4;
constexpr std::uint32_t linesPerFrame = 16;
} // namespace

std::uint8_t CgaStatusPort::ioRead(std::uint16_t)
{
    std::uint32_t step = m_reads++;
    std::uint32_t line = step / readsPerLine % linesPerFrame;
    bool inHorizontalRetrace = step % readsPerLine == readsPerLine - 1;
    bool inVerticalRetrace = line == linesPerFrame - 1;
    std::uint8_t status = 0;
    if (inHorizontalRetrace || inVerticalRetrace)
        status |= retraceBit;
    if (inVerticalRetrace)
        status |= verticalRetraceBit;
    return status;
}

} // namespace pc
