// The text console the door kit relies on: a window on the screen, a cursor in window
// coordinates, one text attribute, and the keyboard. Characters are stored straight into
// the text page; the cursor lives in the BIOS and keys come through the BIOS keyboard
// service, as on the real PC.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// At program start: the window is the whole screen (rows from the BIOS), attribute 07h;
// the console becomes the program's standard output, where DOS writes its reports.
void initTextConsole();
// Only tests start the console afresh in the same process.
void resetTextConsole();

// Screen coordinates from 1; the cursor goes to the window's top-left corner.
void setWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
std::uint8_t windowLeft();
std::uint8_t windowTop();
std::uint8_t windowRight();
std::uint8_t windowBottom();

// Window coordinates from 1; a position outside the window is ignored.
void moveCursor(std::uint8_t column, std::uint8_t row);
std::uint8_t cursorColumn();
std::uint8_t cursorRow();

// BEL sounds the bell, BS moves left (no erase, not past the left edge), CR goes to the
// first column, LF goes down or scrolls; every other byte is drawn and the cursor advances.
void writeChar(std::uint8_t ch);
void writeText(std::string_view text);
// CR then LF.
void newLine();
// The text, then a new line.
void writeLine(std::string_view text);
// Blanks the window in the current attribute; the cursor goes to the top-left corner.
void clearWindow();
// Blanks from the cursor to the window's right edge; the cursor stays.
void clearToEndOfRow();

std::uint8_t textAttribute();
void setTextAttribute(std::uint8_t attribute);
// A colour above 15 sets the blink bit with its low four bits as the colour.
void setForeground(std::uint8_t colour);
void setBackground(std::uint8_t colour);
void intensityOff();
void intensityOn();

// True when a key is waiting; does not wait.
bool keyWaiting();
// Waits for a key. An extended key reads as 0, then its scan code at the next read.
std::uint8_t readKey();
// False when the BIOS reports that the PC has no keyboard, so no key can ever come.
bool keyboardAttached();

// writeLine, and the same line to the BBS's log on standard error.
void writeFatalLine(std::string_view text);
// writeLine of `text`, and `logText` to the BBS's log: the same failure in the words its
// reader needs (a host path where the screen shows the DOS name).
void writeFatalLine(std::string_view text, std::string_view logText);

} // namespace console
