#include "console/video_writer.h"

#include "console/video_bios.h"
#include "pc/memory.h"
#include "pc/pc.h"

namespace console {

namespace {

// The adapter queries: each adapter's BIOS answers those it knows and leaves the
// registers of the others as they were.
constexpr std::uint16_t vgaStateBufferQuery = 0x1C00; // AL = 1Ch when answered
constexpr std::uint8_t vgaStateBufferAnswer = 0x1C;
constexpr std::uint16_t alternateSelectQuery = 0x1200;
constexpr std::uint8_t videoAddressingFunction = 0x32; // BL; AL = 12h when answered
constexpr std::uint8_t videoAddressingAnswer = 0x12;
constexpr std::uint16_t egaInformationQuery = 0xFF10; // BX; BH = monitor, CX = switches
constexpr std::uint8_t egaMonochromeMonitor = 1;
constexpr std::uint8_t egaColourMonitor = 0;
constexpr std::uint16_t unansweredMarker = 0xFFFF;

// CGA status register: bit 0 is set while the beam is in a retrace (display not active),
// bit 3 during the vertical retrace.
constexpr std::uint16_t cgaStatusPort = 0x3DA;
constexpr std::uint8_t statusHorizontalRetrace = 0x01;
constexpr std::uint8_t statusVerticalRetrace = 0x08;

constexpr std::uint16_t bytesPerRow = screenColumns * pc::textCellBytes;

struct VideoWriterState {
    std::uint16_t segment = pc::colourTextSegment;
    VideoAdapter adapter = adapterVga;
    bool snowCheck = false;
};

VideoWriterState& state()
{
    static VideoWriterState instance;
    return instance;
}

pc::Registers askVideoBios(pc::Registers regs)
{
    pc::callInterrupt(videoInterrupt, regs);
    return regs;
}

bool answersVgaQuery()
{
    pc::Registers regs;
    regs.ax = vgaStateBufferQuery;
    regs.cx = unansweredMarker;
    return askVideoBios(regs).al() == vgaStateBufferAnswer;
}

bool answersMcgaQuery()
{
    pc::Registers regs;
    regs.ax = alternateSelectQuery;
    regs.setBl(videoAddressingFunction);
    return askVideoBios(regs).al() == videoAddressingAnswer;
}

// An EGA counts only when the monitor it reports is the kind the current mode drives.
bool answersEgaQuery(bool monochromeMode)
{
    pc::Registers regs;
    regs.ax = alternateSelectQuery;
    regs.bx = egaInformationQuery;
    regs.cx = unansweredMarker;
    regs = askVideoBios(regs);
    if (regs.cx == unansweredMarker)
        return false;
    std::uint8_t monitor = regs.bh();
    return monochromeMode ? monitor == egaMonochromeMonitor : monitor == egaColourMonitor;
}

VideoAdapter detectAdapter(bool monochromeMode)
{
    if (answersVgaQuery())
        return adapterVga;
    if (answersMcgaQuery())
        return adapterMcga;
    if (answersEgaQuery(monochromeMode))
        return adapterEga;
    return monochromeMode ? adapterMda : adapterCga;
}

// Waits for the start of a horizontal retrace, or not at all during a vertical one.
void waitForRetrace()
{
    std::uint8_t status = pc::inPort(cgaStatusPort);
    if (status & statusVerticalRetrace)
        return;
    while (status & statusHorizontalRetrace)
        status = pc::inPort(cgaStatusPort);
    while (!(status & statusHorizontalRetrace))
        status = pc::inPort(cgaStatusPort);
}

} // namespace

void videoInit()
{
    bool monochromeMode = biosVideoMode() == monochromeTextMode;
    VideoWriterState& s = state();
    s.segment = monochromeMode ? pc::monoTextSegment : pc::colourTextSegment;
    s.adapter = detectAdapter(monochromeMode);
    s.snowCheck = s.adapter == adapterCga;
}

void videoPutString(const base::ShortString& text, std::uint8_t row, std::uint8_t column, std::uint8_t attribute)
{
    // Row and column count from 1; a 0 would put the text before the page, so it is dropped.
    if (row == 0 || column == 0)
        return;
    const VideoWriterState& s = state();
    auto offset = static_cast<std::uint16_t>((row - 1) * bytesPerRow + (column - 1) * pc::textCellBytes);
    for (char ch : text.view()) {
        auto cell = static_cast<std::uint16_t>(attribute << 8 | static_cast<std::uint8_t>(ch));
        if (s.snowCheck)
            waitForRetrace();
        pc::pokeWord(s.segment, offset, cell);
        offset = static_cast<std::uint16_t>(offset + pc::textCellBytes);
    }
}

std::uint16_t videoSegment()
{
    return state().segment;
}

VideoAdapter videoAdapter()
{
    return state().adapter;
}

bool snowCheck()
{
    return state().snowCheck;
}

void resetVideoWriter()
{
    state() = VideoWriterState {};
}

} // namespace console
