// References: IBM PC/AT and PS/2 BIOS interface technical references (interrupts 10h,
// 15h and 16h, the BIOS data area); VGA, MCGA and EGA BIOS function lists.
#include "pc/bios.h"

namespace pc {

namespace {
constexpr std::uint8_t columnsPerRow = 80;
constexpr std::uint8_t colourTextMode = 3;
constexpr std::uint8_t monoTextMode = 7;
constexpr std::uint16_t blankCell = 0x0720;
constexpr std::uint8_t cursorOffBit = 0x20;

namespace video {
constexpr std::uint8_t setMode = 0x00;
constexpr std::uint8_t setCursorType = 0x01;
constexpr std::uint8_t setCursorPosition = 0x02;
constexpr std::uint8_t getCursorPosition = 0x03;
constexpr std::uint8_t setActivePage = 0x05;
constexpr std::uint8_t scrollUp = 0x06;
constexpr std::uint8_t scrollDown = 0x07;
constexpr std::uint8_t readCharAndAttribute = 0x08;
constexpr std::uint8_t writeCharAndAttribute = 0x09;
constexpr std::uint8_t writeChar = 0x0A;
constexpr std::uint8_t teletype = 0x0E;
constexpr std::uint8_t getMode = 0x0F;
constexpr std::uint8_t alternateSelect = 0x12;
constexpr std::uint8_t egaInformation = 0x10; // BL of function 12h
constexpr std::uint8_t videoAddressing = 0x32; // BL of function 12h
constexpr std::uint8_t saveRestoreState = 0x1C; // VGA only
} // namespace video

namespace keyboard {
constexpr std::uint8_t read = 0x00;
constexpr std::uint8_t check = 0x01;
constexpr std::uint8_t shiftFlags = 0x02;
constexpr std::uint8_t readId = 0x0A;
constexpr std::uint8_t extendedRead = 0x10;
constexpr std::uint8_t extendedCheck = 0x11;
constexpr std::uint16_t shiftFlagsOffset = 0x17;
// An enhanced 101/102-key keyboard in translate mode, as a PC's controller presents it.
constexpr std::uint16_t enhancedKeyboardId = 0x41AB;
constexpr std::uint16_t noKeyboardId = 0x0000;
} // namespace keyboard

constexpr std::uint8_t systemConfiguration = 0xC0;

// Model and submodel bytes: a later AT, whose BIOS answers the configuration service,
// and a PS/2 Model 80.
struct ModelBytes {
    std::uint8_t model, submodel, revision, features;
};
constexpr ModelBytes atModel { 0xFC, 0x01, 0x00, 0x70 };
constexpr ModelBytes ps2Model { 0xF8, 0x00, 0x00, 0x76 };
} // namespace

Bios::Bios(Memory& memory, const Clock& clock, BiosConfig config)
    : m_memory(memory)
    , m_timer(clock)
    , m_config(config)
{
}

std::uint16_t Bios::textSegment() const
{
    return videoMode() == monoTextMode ? monoTextSegment : colourTextSegment;
}

bool Bios::cursorVisible() const
{
    return (cursorStartLine() & cursorOffBit) == 0;
}

void Bios::powerOn()
{
    bool mono = m_config.video == VideoAdapter::mda;
    // Equipment word: a maths-less machine with one diskette and the initial video mode.
    m_memory.write16(bda::segment, bda::equipment, mono ? 0x0031 : 0x0021);
    m_memory.write16(bda::segment, bda::keyboardHead, bda::keyboardBuffer);
    m_memory.write16(bda::segment, bda::keyboardTail, bda::keyboardBuffer);
    m_memory.write16(bda::segment, bda::keyboardStart, bda::keyboardBuffer);
    m_memory.write16(bda::segment, bda::keyboardEnd, bda::keyboardBufferEnd);

    const ModelBytes& model = m_config.model == MachineModel::ps2 ? ps2Model : atModel;
    m_memory.write8(biosSegment, modelByteOffset, model.model);
    m_memory.write16(configTableSegment, configTableOffset, 8);
    m_memory.write8(configTableSegment, configTableOffset + 2, model.model);
    m_memory.write8(configTableSegment, configTableOffset + 3, model.submodel);
    m_memory.write8(configTableSegment, configTableOffset + 4, model.revision);
    m_memory.write8(configTableSegment, configTableOffset + 5, model.features);

    setMode(mono ? monoTextMode : colourTextMode);
    refreshTickCount();
}

void Bios::setMode(std::uint8_t mode)
{
    bool mono = mode == monoTextMode;
    auto rows = static_cast<std::uint8_t>(m_config.screenRows);
    m_memory.write8(bda::segment, bda::videoMode, mode);
    m_memory.write16(bda::segment, bda::screenColumns, columnsPerRow);
    m_memory.write16(
        bda::segment, bda::videoPageSize, static_cast<std::uint16_t>(columnsPerRow * rows * textCellBytes));
    for (std::uint16_t page = 0; page < 8; ++page)
        m_memory.write16(bda::segment, static_cast<std::uint16_t>(bda::cursorPositions + page * 2), 0);
    m_memory.write8(bda::segment, bda::cursorType, mono ? 0x0C : 0x07);
    m_memory.write8(bda::segment, bda::cursorType + 1, mono ? 0x0B : 0x06);
    m_memory.write8(bda::segment, bda::activePage, 0);
    m_memory.write16(bda::segment, bda::crtcBase, mono ? 0x3B4 : 0x3D4);
    m_memory.write8(bda::segment, bda::screenRowsMinusOne, static_cast<std::uint8_t>(rows - 1));
    std::uint16_t segment = textSegment();
    for (std::uint16_t cell = 0; cell < columnsPerRow * rows; ++cell)
        m_memory.write16(segment, static_cast<std::uint16_t>(cell * textCellBytes), blankCell);
}

void Bios::setCursor(std::uint8_t column, std::uint8_t row)
{
    m_memory.write8(bda::segment, bda::cursorPositions, column);
    m_memory.write8(bda::segment, bda::cursorPositions + 1, row);
}

void Bios::writeCell(std::uint8_t column, std::uint8_t row, std::uint8_t ch, std::uint8_t attribute)
{
    auto offset = static_cast<std::uint16_t>((row * columnsPerRow + column) * textCellBytes);
    m_memory.write16(textSegment(), offset, static_cast<std::uint16_t>(ch | attribute << 8));
}

void Bios::scroll(const Registers& regs, bool up)
{
    std::uint8_t lastRow = static_cast<std::uint8_t>(m_config.screenRows - 1);
    std::uint8_t top = regs.ch(), left = regs.cl();
    std::uint8_t bottom = regs.dh() > lastRow ? lastRow : regs.dh();
    std::uint8_t right = regs.dl() >= columnsPerRow ? columnsPerRow - 1 : regs.dl();
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    int lines = regs.al() == 0 || regs.al() >= height ? height : regs.al();
    std::uint16_t segment = textSegment();
    for (int i = 0; i < height; ++i) {
        int row = up ? top + i : bottom - i;
        int source = up ? row + lines : row - lines;
        bool blank = up ? source > bottom : source < top;
        for (int column = left; column <= right; ++column) {
            auto target = static_cast<std::uint16_t>((row * columnsPerRow + column) * textCellBytes);
            std::uint16_t cell = static_cast<std::uint16_t>(' ' | regs.bh() << 8);
            if (!blank)
                cell = m_memory.read16(
                    segment, static_cast<std::uint16_t>((source * columnsPerRow + column) * textCellBytes));
            m_memory.write16(segment, target, cell);
        }
    }
}

void Bios::teletype(std::uint8_t ch)
{
    std::uint8_t column = cursorColumn(), row = cursorRow();
    std::uint8_t lastRow = static_cast<std::uint8_t>(m_config.screenRows - 1);
    switch (ch) {
    case 0x07:
        ++m_bellCount;
        return;
    case 0x08:
        if (column > 0)
            --column;
        break;
    case 0x0D:
        column = 0;
        break;
    case 0x0A:
        ++row;
        break;
    default: {
        auto offset = static_cast<std::uint16_t>((row * columnsPerRow + column) * textCellBytes + 1);
        writeCell(column, row, ch, m_memory.read8(textSegment(), offset));
        if (++column == columnsPerRow) {
            column = 0;
            ++row;
        }
        break;
    }
    }
    if (row > lastRow) {
        // The new bottom row takes the attribute of the cell the cursor leaves.
        Registers scrollRegs;
        scrollRegs.setAl(1);
        scrollRegs.setBh(m_memory.read8(
            textSegment(), static_cast<std::uint16_t>((lastRow * columnsPerRow + column) * textCellBytes + 1)));
        scrollRegs.setDh(lastRow);
        scrollRegs.setDl(columnsPerRow - 1);
        scroll(scrollRegs, true);
        row = lastRow;
    }
    setCursor(column, row);
}

void Bios::writeAtCursor(const Registers& regs, bool withAttribute)
{
    std::uint16_t segment = textSegment();
    auto start = static_cast<std::uint32_t>(cursorRow() * columnsPerRow + cursorColumn());
    std::uint32_t end = static_cast<std::uint32_t>(columnsPerRow * m_config.screenRows);
    for (std::uint32_t cell = start; cell < start + regs.cx && cell < end; ++cell) {
        auto offset = static_cast<std::uint16_t>(cell * textCellBytes);
        m_memory.write8(segment, offset, regs.al());
        if (withAttribute)
            m_memory.write8(segment, static_cast<std::uint16_t>(offset + 1), regs.bl());
    }
}

void Bios::readAtCursor(Registers& regs) const
{
    auto offset = static_cast<std::uint16_t>((cursorRow() * columnsPerRow + cursorColumn()) * textCellBytes);
    regs.ax = m_memory.read16(textSegment(), offset);
}

void Bios::answerAdapterQuery(Registers& regs)
{
    VideoAdapter adapter = m_config.video;
    bool vga = adapter == VideoAdapter::vga;
    bool ega = adapter == VideoAdapter::ega;
    bool mcga = adapter == VideoAdapter::mcga;
    if (regs.ah() == video::saveRestoreState) {
        if (vga && regs.al() == 0x00) {
            regs.setAl(video::saveRestoreState);
            regs.bx = 0x000D; // buffer size in 64-byte blocks
        }
        return;
    }
    if (regs.bl() == video::videoAddressing && (vga || mcga)) {
        regs.setAl(video::alternateSelect);
        return;
    }
    if (regs.bl() == video::egaInformation && (vga || ega)) {
        bool mono = videoMode() == monoTextMode;
        regs.setBh(mono ? 1 : 0);
        regs.setBl(0x03); // 256 KB
        regs.setCh(0x00);
        regs.setCl(mono ? 0x0B : 0x09);
    }
}

void Bios::videoService(Registers& regs)
{
    switch (regs.ah()) {
    case video::setMode:
        setMode(regs.al() & 0x7F);
        break;
    case video::setCursorType:
        m_memory.write8(bda::segment, bda::cursorType, regs.cl());
        m_memory.write8(bda::segment, bda::cursorType + 1, regs.ch());
        break;
    case video::setCursorPosition:
        if (regs.bh() == 0)
            setCursor(regs.dl(), regs.dh());
        break;
    case video::getCursorPosition:
        regs.setDl(cursorColumn());
        regs.setDh(cursorRow());
        regs.setCl(cursorEndLine());
        regs.setCh(cursorStartLine());
        break;
    case video::setActivePage:
        break;
    case video::scrollUp:
    case video::scrollDown:
        scroll(regs, regs.ah() == video::scrollUp);
        break;
    case video::readCharAndAttribute:
        readAtCursor(regs);
        break;
    case video::writeCharAndAttribute:
    case video::writeChar:
        writeAtCursor(regs, regs.ah() == video::writeCharAndAttribute);
        break;
    case video::teletype:
        teletype(regs.al());
        break;
    case video::getMode:
        regs.setAl(videoMode());
        regs.setAh(columnsPerRow);
        regs.setBh(0);
        break;
    case video::alternateSelect:
    case video::saveRestoreState:
        answerAdapterQuery(regs);
        break;
    default:
        break;
    }
}

void Bios::systemService(Registers& regs)
{
    if (regs.ah() != systemConfiguration) {
        regs.setAh(0x86); // function not supported
        regs.carry = true;
        return;
    }
    regs.es = configTableSegment;
    regs.bx = configTableOffset;
    regs.setAh(0);
    regs.carry = false;
}

bool Bios::keyWaiting() const
{
    return m_memory.read16(bda::segment, bda::keyboardHead) != m_memory.read16(bda::segment, bda::keyboardTail);
}

void Bios::keyboardService(Registers& regs)
{
    std::uint16_t head = m_memory.read16(bda::segment, bda::keyboardHead);
    switch (regs.ah()) {
    case keyboard::read:
    case keyboard::extendedRead:
        if (!keyWaiting())
            return;
        regs.ax = m_memory.read16(bda::segment, head);
        head = static_cast<std::uint16_t>(head + 2);
        if (head >= m_memory.read16(bda::segment, bda::keyboardEnd))
            head = m_memory.read16(bda::segment, bda::keyboardStart);
        m_memory.write16(bda::segment, bda::keyboardHead, head);
        break;
    case keyboard::check:
    case keyboard::extendedCheck:
        regs.zero = !keyWaiting();
        if (!regs.zero)
            regs.ax = m_memory.read16(bda::segment, head);
        break;
    case keyboard::shiftFlags:
        regs.setAl(m_memory.read8(bda::segment, keyboard::shiftFlagsOffset));
        break;
    case keyboard::readId:
        regs.bx = m_config.keyboardAttached ? keyboard::enhancedKeyboardId : keyboard::noKeyboardId;
        break;
    default:
        break;
    }
}

bool Bios::pushKey(std::uint8_t ascii, std::uint8_t scanCode)
{
    std::uint16_t tail = m_memory.read16(bda::segment, bda::keyboardTail);
    auto next = static_cast<std::uint16_t>(tail + 2);
    if (next >= m_memory.read16(bda::segment, bda::keyboardEnd))
        next = m_memory.read16(bda::segment, bda::keyboardStart);
    if (next == m_memory.read16(bda::segment, bda::keyboardHead))
        return false;
    m_memory.write16(bda::segment, tail, static_cast<std::uint16_t>(ascii | scanCode << 8));
    m_memory.write16(bda::segment, bda::keyboardTail, next);
    return true;
}

void Bios::refreshTickCount()
{
    Nanoseconds now = m_timer.sinceFirstMidnight();
    std::int64_t day = now / nanosecondsPerDay;
    if (day != m_lastDay)
        m_memory.write8(bda::segment, bda::midnightFlag, 1);
    m_lastDay = day;
    m_memory.write32(bda::segment, bda::tickCount, ticksAtTimeOfDay(now % nanosecondsPerDay));
}

} // namespace pc
