#include "host/sysop/terminal_keys.h"

#include <array>

#include "host/cp437.h"
#include "host/sysop/curses_api.h"

namespace host {
namespace {

// The keys of the US layout that type ASCII: scan code, then the character without and
// with Shift.
struct KeyCap {
    std::uint8_t scanCode;
    char plain;
    char shifted;
};

constexpr std::array<KeyCap, 48> keyCaps { {
    { 0x02, '1', '!' },
    { 0x03, '2', '@' },
    { 0x04, '3', '#' },
    { 0x05, '4', '$' },
    { 0x06, '5', '%' },
    { 0x07, '6', '^' },
    { 0x08, '7', '&' },
    { 0x09, '8', '*' },
    { 0x0A, '9', '(' },
    { 0x0B, '0', ')' },
    { 0x0C, '-', '_' },
    { 0x0D, '=', '+' },
    { 0x10, 'q', 'Q' },
    { 0x11, 'w', 'W' },
    { 0x12, 'e', 'E' },
    { 0x13, 'r', 'R' },
    { 0x14, 't', 'T' },
    { 0x15, 'y', 'Y' },
    { 0x16, 'u', 'U' },
    { 0x17, 'i', 'I' },
    { 0x18, 'o', 'O' },
    { 0x19, 'p', 'P' },
    { 0x1A, '[', '{' },
    { 0x1B, ']', '}' },
    { 0x1E, 'a', 'A' },
    { 0x1F, 's', 'S' },
    { 0x20, 'd', 'D' },
    { 0x21, 'f', 'F' },
    { 0x22, 'g', 'G' },
    { 0x23, 'h', 'H' },
    { 0x24, 'j', 'J' },
    { 0x25, 'k', 'K' },
    { 0x26, 'l', 'L' },
    { 0x27, ';', ':' },
    { 0x28, '\'', '"' },
    { 0x29, '`', '~' },
    { 0x2B, '\\', '|' },
    { 0x2C, 'z', 'Z' },
    { 0x2D, 'x', 'X' },
    { 0x2E, 'c', 'C' },
    { 0x2F, 'v', 'V' },
    { 0x30, 'b', 'B' },
    { 0x31, 'n', 'N' },
    { 0x32, 'm', 'M' },
    { 0x33, ',', '<' },
    { 0x34, '.', '>' },
    { 0x35, '/', '?' },
    { 0x39, ' ', ' ' },
} };

namespace scanCode {
inline constexpr std::uint8_t escape = 0x01;
inline constexpr std::uint8_t backspace = 0x0E;
inline constexpr std::uint8_t tab = 0x0F;
inline constexpr std::uint8_t enter = 0x1C;
inline constexpr std::uint8_t f1 = 0x3B;
inline constexpr std::uint8_t shiftF1 = 0x54;
inline constexpr std::uint8_t ctrlF1 = 0x5E;
inline constexpr std::uint8_t altF1 = 0x68;
inline constexpr std::uint8_t alt1 = 0x78; // Alt with 1 to 9 and 0 in keyboard order
inline constexpr std::uint8_t altMinus = 0x82;
inline constexpr std::uint8_t altEquals = 0x83;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t pageUp = 0x49;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t pageDown = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;
inline constexpr std::uint8_t none = 0x00;
} // namespace scanCode

namespace asciiCode {
inline constexpr char32_t backspace = 0x08;
inline constexpr char32_t tab = 0x09;
inline constexpr char32_t enter = 0x0D;
inline constexpr char32_t escape = 0x1B;
inline constexpr char32_t del = 0x7F;
inline constexpr char32_t firstPrintable = 0x20;
inline constexpr char32_t lastPrintable = 0x7E;
inline constexpr char32_t firstNonAscii = 0x80;
// A control character is typed with Ctrl and the key of the character this much higher:
// 01h with A, 1Ch with \, 00h with @ (the 2 key).
inline constexpr char32_t controlToKeyOffset = 0x40;
} // namespace asciiCode

struct NamedKey {
    char32_t character;
    PcKey key;
};

// Control characters that stand for a key of their own rather than Ctrl with a key.
// Terminals send DEL for Backspace as often as BS.
constexpr std::array<NamedKey, 5> namedKeys { {
    { asciiCode::backspace, { asciiCode::backspace, scanCode::backspace } },
    { asciiCode::del, { asciiCode::backspace, scanCode::backspace } },
    { asciiCode::tab, { asciiCode::tab, scanCode::tab } },
    { asciiCode::enter, { asciiCode::enter, scanCode::enter } },
    { asciiCode::escape, { asciiCode::escape, scanCode::escape } },
} };

struct CursesKey {
    int code;
    PcKey key;
};

const std::array<CursesKey, 13> cursesKeys { {
    { KEY_UP, { 0, scanCode::up } },
    { KEY_DOWN, { 0, scanCode::down } },
    { KEY_LEFT, { 0, scanCode::left } },
    { KEY_RIGHT, { 0, scanCode::right } },
    { KEY_HOME, { 0, scanCode::home } },
    { KEY_END, { 0, scanCode::end } },
    { KEY_PPAGE, { 0, scanCode::pageUp } },
    { KEY_NPAGE, { 0, scanCode::pageDown } },
    { KEY_IC, { 0, scanCode::insert } },
    { KEY_DC, { 0, scanCode::del } },
    { KEY_BACKSPACE, { asciiCode::backspace, scanCode::backspace } },
    { KEY_ENTER, { asciiCode::enter, scanCode::enter } },
    { KEY_BTAB, { 0, scanCode::tab } },
} };

// Where each modifier's function keys begin: in xterm's numbering of function keys, which
// runs to F12 in each group, and among the PC's scan codes.
struct FunctionKeyGroup {
    KeyModifier modifier;
    int firstCursesNumber;
    std::uint8_t firstScanCode;
};

constexpr std::array<FunctionKeyGroup, 4> functionKeyGroups { {
    { KeyModifier::none, 1, scanCode::f1 },
    { KeyModifier::shift, 13, scanCode::shiftF1 },
    { KeyModifier::ctrl, 25, scanCode::ctrlF1 },
    { KeyModifier::alt, 49, scanCode::altF1 },
} };

const FunctionKeyGroup& groupOf(KeyModifier modifier)
{
    for (const FunctionKeyGroup& group : functionKeyGroups) {
        if (group.modifier == modifier)
            return group;
    }
    return functionKeyGroups[0];
}

// The cursor block and F1 to F4 as terminals send them whatever their description says.
struct KnownSequence {
    const char* sequence;
    int cursesKey;
};
const std::array<KnownSequence, 24> commonKeySequences { {
    { "\033[A", KEY_UP },
    { "\033OA", KEY_UP },
    { "\033[B", KEY_DOWN },
    { "\033OB", KEY_DOWN },
    { "\033[C", KEY_RIGHT },
    { "\033OC", KEY_RIGHT },
    { "\033[D", KEY_LEFT },
    { "\033OD", KEY_LEFT },
    { "\033[H", KEY_HOME },
    { "\033OH", KEY_HOME },
    { "\033[1~", KEY_HOME },
    { "\033[7~", KEY_HOME },
    { "\033[F", KEY_END },
    { "\033OF", KEY_END },
    { "\033[4~", KEY_END },
    { "\033[8~", KEY_END },
    { "\033[2~", KEY_IC },
    { "\033[3~", KEY_DC },
    { "\033[5~", KEY_PPAGE },
    { "\033[6~", KEY_NPAGE },
    { "\033[11~", KEY_F(1) },
    { "\033[12~", KEY_F(2) },
    { "\033[13~", KEY_F(3) },
    { "\033[14~", KEY_F(4) },
} };

// xterm's modifier parameters: Shift 2, Alt 3, Ctrl 5.
struct ModifierParameter {
    KeyModifier modifier;
    int parameter;
};
constexpr std::array<ModifierParameter, 3> modifierParameters { {
    { KeyModifier::shift, 2 },
    { KeyModifier::alt, 3 },
    { KeyModifier::ctrl, 5 },
} };
// F1 to F4 end in a letter (CSI 1;m P, or SS3 m P from older xterms); F5 to F10 carry a
// number (CSI 15;m ~).
constexpr std::array<char, 4> firstFunctionKeyFinals { 'P', 'Q', 'R', 'S' };
constexpr std::array<int, 6> laterFunctionKeyNumbers { 15, 17, 18, 19, 20, 21 };

void appendModifiedFunctionKeys(std::vector<KeySequence>& sequences)
{
    for (const ModifierParameter& modifier : modifierParameters) {
        std::string parameter = std::to_string(modifier.parameter);
        for (int number = 1; number <= pcFunctionKeyCount; ++number) {
            int cursesKey = cursesFunctionKey(number, modifier.modifier);
            if (number <= static_cast<int>(firstFunctionKeyFinals.size())) {
                char finalByte = firstFunctionKeyFinals[static_cast<std::size_t>(number - 1)];
                sequences.push_back({ "\033[1;" + parameter + finalByte, cursesKey });
                sequences.push_back({ "\033O" + parameter + finalByte, cursesKey });
            } else {
                std::size_t later = static_cast<std::size_t>(number - 1) - firstFunctionKeyFinals.size();
                std::string code = std::to_string(laterFunctionKeyNumbers[later]);
                sequences.push_back({ "\033[" + code + ";" + parameter + "~", cursesKey });
            }
        }
    }
}

// Keys 1 to 9 and 0 sit in that order on the top row.
std::uint8_t digitPosition(char32_t digit)
{
    return digit == U'0' ? 9 : static_cast<std::uint8_t>(digit - U'1');
}

std::optional<std::uint8_t> scanCodeOfTyped(char typed)
{
    for (const KeyCap& cap : keyCaps) {
        if (cap.plain == typed || cap.shifted == typed)
            return cap.scanCode;
    }
    return std::nullopt;
}

std::optional<PcKey> asciiKey(char32_t character)
{
    auto ascii = static_cast<std::uint8_t>(character);
    char typed = static_cast<char>(character);
    if (character < asciiCode::firstPrintable)
        typed = static_cast<char>(character + asciiCode::controlToKeyOffset);
    else if (character > asciiCode::lastPrintable)
        return std::nullopt;
    if (auto scan = scanCodeOfTyped(typed))
        return PcKey { ascii, *scan };
    return std::nullopt;
}

} // namespace

std::optional<PcKey> pcKeyForCharacter(char32_t character)
{
    for (const NamedKey& named : namedKeys) {
        if (named.character == character)
            return named.key;
    }
    if (character < asciiCode::firstNonAscii)
        return asciiKey(character);
    // Only the glyphs above ASCII: those of the control bytes would type control codes.
    auto byte = unicodeToCp437(character);
    if (byte && *byte >= asciiCode::firstNonAscii)
        return PcKey { *byte, scanCode::none };
    return std::nullopt;
}

std::optional<PcKey> pcKeyForCursesKey(int cursesKey)
{
    for (const FunctionKeyGroup& group : functionKeyGroups) {
        int number = cursesKey - KEY_F(group.firstCursesNumber) + 1;
        if (number >= 1 && number <= pcFunctionKeyCount)
            return pcFunctionKey(number, group.modifier);
    }
    for (const CursesKey& entry : cursesKeys) {
        if (entry.code == cursesKey)
            return entry.key;
    }
    return std::nullopt;
}

PcKey pcFunctionKey(int number, KeyModifier modifier)
{
    return PcKey { 0, static_cast<std::uint8_t>(groupOf(modifier).firstScanCode + number - 1) };
}

int cursesFunctionKey(int number, KeyModifier modifier)
{
    return KEY_F(groupOf(modifier).firstCursesNumber + number - 1);
}

std::optional<PcKey> pcAltKey(char32_t character)
{
    if (character >= U'0' && character <= U'9')
        return PcKey { 0, static_cast<std::uint8_t>(scanCode::alt1 + digitPosition(character)) };
    if (character == U'-')
        return PcKey { 0, scanCode::altMinus };
    if (character == U'=')
        return PcKey { 0, scanCode::altEquals };
    bool letter = (character >= U'a' && character <= U'z') || (character >= U'A' && character <= U'Z');
    if (!letter)
        return std::nullopt;
    if (auto scan = scanCodeOfTyped(static_cast<char>(character)))
        return PcKey { 0, *scan };
    return std::nullopt;
}

std::vector<KeySequence> terminalKeySequences()
{
    std::vector<KeySequence> sequences;
    for (const KnownSequence& known : commonKeySequences)
        sequences.push_back({ known.sequence, known.cursesKey });
    appendModifiedFunctionKeys(sequences);
    return sequences;
}

} // namespace host
