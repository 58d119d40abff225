// The PC BIOS: power-on state, video services (int 10h), system configuration
// (int 15h, AH = C0h), keyboard services (int 16h) and the timer tick count.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/memory.h"
#include "pc/registers.h"

namespace pc {

enum class VideoAdapter { vga, mcga, ega, cga, mda };
enum class MachineModel { at, ps2 };

struct BiosConfig {
    VideoAdapter video = VideoAdapter::vga;
    int screenRows = 25; // only EGA and later can show more than 25 rows
    MachineModel model = MachineModel::at;
    // Whether a keyboard is plugged in: the sysop's console is the PC's keyboard, and
    // without one the keyboard-ID service (int 16h, AH = 0Ah) reports none.
    bool keyboardAttached = true;
};

class Bios {
public:
    static constexpr std::uint16_t configTableSegment = 0xF000;
    static constexpr std::uint16_t configTableOffset = 0xE6F5;

    Bios(Memory& memory, const Clock& clock, BiosConfig config);

    // The state DOS leaves after CLS: blank screen in attribute 07h, cursor at the top left.
    void powerOn();

    // int 10h. Unsupported functions leave the registers as they are, as an older
    // adapter's BIOS does, which is how a program tells the adapters apart.
    void videoService(Registers& regs);
    // int 15h; only AH = C0h (configuration table) is answered.
    void systemService(Registers& regs);
    // int 16h, functions that do not wait: 01h (key waiting?), 02h (shift state), 0Ah
    // (keyboard ID: that of an enhanced keyboard, 0000h when none is attached), and 00h
    // once a key is there. The machine makes 00h wait.
    void keyboardService(Registers& regs);
    bool keyWaiting() const;

    // Puts a key into the keyboard buffer, as the keyboard interrupt would; false when full.
    bool pushKey(std::uint8_t ascii, std::uint8_t scanCode);

    // Brings the tick count at 0040:006C up to the timer, setting the midnight flag at
    // 0040:0070 when the count has wrapped past a day since the last update.
    void refreshTickCount();
    const BiosTimer& timer() const { return m_timer; }

    int screenRows() const { return m_config.screenRows; }
    VideoAdapter adapter() const { return m_config.video; }
    std::uint16_t textSegment() const;
    std::uint8_t videoMode() const { return m_memory.read8(bda::segment, bda::videoMode); }
    // Cursor of page 0, from 0.
    std::uint8_t cursorColumn() const { return m_memory.read8(bda::segment, bda::cursorPositions); }
    std::uint8_t cursorRow() const { return m_memory.read8(bda::segment, bda::cursorPositions + 1); }
    // Start scan line with bit 5 set means the cursor is off.
    bool cursorVisible() const;
    std::uint8_t cursorStartLine() const { return m_memory.read8(bda::segment, bda::cursorType + 1); }
    std::uint8_t cursorEndLine() const { return m_memory.read8(bda::segment, bda::cursorType); }
    // How often the teletype has sounded the bell, for the console that makes it heard.
    std::uint32_t bellCount() const { return m_bellCount; }

private:
    void setMode(std::uint8_t mode);
    void setCursor(std::uint8_t column, std::uint8_t row);
    void scroll(const Registers& regs, bool up);
    void teletype(std::uint8_t ch);
    void writeCell(std::uint8_t column, std::uint8_t row, std::uint8_t ch, std::uint8_t attribute);
    void answerAdapterQuery(Registers& regs);
    void writeAtCursor(const Registers& regs, bool withAttribute);
    void readAtCursor(Registers& regs) const;

    Memory& m_memory;
    BiosTimer m_timer;
    BiosConfig m_config;
    // Days the timer had run past when the count was last brought up to it.
    std::int64_t m_lastDay = 0;
    std::uint32_t m_bellCount = 0;
};

} // namespace pc
