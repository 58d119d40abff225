#include "console/video_bios.h"

#include "pc/pc.h"

namespace console {

namespace {
constexpr std::uint8_t setCursorTypeFunction = 0x01;
constexpr std::uint8_t setCursorPositionFunction = 0x02;
constexpr std::uint8_t getCursorPositionFunction = 0x03;
constexpr std::uint8_t teletypeFunction = 0x0E;
constexpr std::uint8_t getVideoModeFunction = 0x0F;
constexpr std::uint8_t displayPage = 0;
constexpr std::uint8_t bellCharacter = 0x07;

pc::Registers callVideoBios(std::uint8_t function, pc::Registers regs)
{
    regs.setAh(function);
    pc::callInterrupt(videoInterrupt, regs);
    return regs;
}
} // namespace

std::uint8_t biosVideoMode()
{
    return callVideoBios(getVideoModeFunction, {}).al();
}

BiosCursor biosCursor()
{
    pc::Registers regs;
    regs.setBh(displayPage);
    regs = callVideoBios(getCursorPositionFunction, regs);
    return { regs.dl(), regs.dh() };
}

void setBiosCursor(BiosCursor cursor)
{
    pc::Registers regs;
    regs.setBh(displayPage);
    regs.setDl(cursor.column);
    regs.setDh(cursor.row);
    callVideoBios(setCursorPositionFunction, regs);
}

void setCursorShape(std::uint8_t startLine, std::uint8_t endLine)
{
    pc::Registers regs;
    regs.setCh(startLine);
    regs.setCl(endLine);
    callVideoBios(setCursorTypeFunction, regs);
}

void soundBell()
{
    pc::Registers regs;
    regs.setAl(bellCharacter);
    regs.setBh(displayPage);
    callVideoBios(teletypeFunction, regs);
}

} // namespace console
