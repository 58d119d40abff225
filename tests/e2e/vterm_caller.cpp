// A caller's terminal for the end-to-end tests: connects to the door's line (a TCP port or
// a pty), plays an 80x25 terminal on libvterm with what arrives, types a script of keys,
// and at the end prints what the caller's screen shows.
//
//   vterm_caller (--tcp HOST:PORT | --pty PATH | --fd N) [options] [STEP ...]
//
// --fd plays the terminal on a descriptor handed over by whoever started it: the master
// side of a pty it made for the door, or its end of a socket the door was handed or
// called back on, as a BBS holds its caller's end.
//
// Options:
//   --telnet refuse|accept  speak telnet: refuse every option, or, as a client, agree to
//                           BINARY, SGA and the server's ECHO and refuse the rest
//   --utf8                  the terminal decodes UTF-8 (default: code page 437, as a PC
//                           terminal program does)
//   --timeout-s S           bound on the whole run (default 30)
//   --key-delay-ms MS       pause between the keys of a type: step (default 20)
//   --raw FILE              write every data byte received (telnet taken out) to FILE
//   --no-wait-close         end after the last step instead of waiting for the far end
//                           to close
//
// Steps, run in order (TEXT takes \r \n \t \b \e \\ and \xNN escapes):
//   wait:TEXT   until TEXT stands in one screen row       gone:TEXT   until it no longer does
//   send:TEXT   the bytes at once                         type:TEXT   one byte at a time
//   sleep:MS    a pause                                   quiet:MS    until nothing came for MS
//   snapshot    print the screen as it is now (the dump's layout, then "snapshot N")
//   hangup      close the line now (the caller drops carrier)
//
// Output, on stdout, laid out as the door's screen dump: 25 rows of 80 characters (UTF-8),
// an empty line, 25 rows of 160 hex digits (each cell's colours as a PC text attribute:
// foreground 0-15 in bits 0-3, background 0-7 in bits 4-6, blink in bit 7; the terminal's
// default colours count as light grey on black), "cursor COLUMN ROW", then "received N"
// (data bytes), "closed far|near|no", "telnet" and the commands the far end sent
// (WILL 1 DO 3 ...), "pen default|set" (whether the next text would come in the
// terminal's own colours), and "result ok" or "result timeout STEP" / "result closed STEP".
// Exit code 0 when every step was done, 3 when one was not, 2 for a usage error.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <vterm.h>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::string;

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
constexpr int usageExitCode = 2;
constexpr int stepNotDoneExitCode = 3;
constexpr int defaultTimeoutSeconds = 30;
constexpr int defaultKeyDelayMs = 20;
constexpr int connectRetryMs = 20;
constexpr std::size_t readChunkBytes = 65536;

// Code page 437, 80h to FFh, in Unicode.
constexpr std::array<char32_t, 128> cp437High { 0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF,
    0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x20A7,
    0x192, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x2310, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, 0x2591,
    0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x3B1, 0xDF, 0x393, 0x3C0, 0x3A3, 0x3C3, 0xB5, 0x3C4, 0x3A6, 0x398, 0x3A9,
    0x3B4, 0x221E, 0x3C6, 0x3B5, 0x2229, 0x2261, 0xB1, 0x2265, 0x2264, 0x2320, 0x2321, 0xF7, 0x2248, 0xB0, 0x2219, 0xB7,
    0x221A, 0x207F, 0xB2, 0x25A0, 0xA0 };
constexpr unsigned char firstHighByte = 0x80;

// ANSI colour numbers (red 1, green 2, blue 4) as PC colour numbers (blue 1, green 2, red 4).
constexpr std::array<int, 8> ansiToPcColour { 0, 4, 2, 6, 1, 5, 3, 7 };
constexpr int brightColours = 8;
constexpr int lightGrey = 7;
constexpr int black = 0;
constexpr int backgroundShift = 4;
constexpr int backgroundMask = 7;
constexpr int blinkBit = 0x80;

namespace telnet {
constexpr unsigned char iac = 255;
constexpr unsigned char dont = 254;
constexpr unsigned char doOption = 253;
constexpr unsigned char wont = 252;
constexpr unsigned char will = 251;
constexpr unsigned char sb = 250;
constexpr unsigned char se = 240;
constexpr unsigned char binary = 0;
constexpr unsigned char echo = 1;
constexpr unsigned char sga = 3;
constexpr int optionCount = 256;
} // namespace telnet

void appendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

enum class TelnetMode { off, refuse, accept };
enum class Encoding { cp437, utf8 };
enum class Closed { no, far, near };

enum class StepKind { wait, gone, send, type, sleep, quiet, snapshot, hangup };

struct Step {
    StepKind kind;
    std::string argument; // text with escapes resolved, or a number of milliseconds
    std::string shown; // as given, for the result line
};

struct Options {
    std::string tcpAddress;
    std::string ptyPath;
    int descriptor = -1;
    TelnetMode telnet = TelnetMode::off;
    Encoding encoding = Encoding::cp437;
    int timeoutSeconds = defaultTimeoutSeconds;
    int keyDelayMs = defaultKeyDelayMs;
    std::string rawPath;
    bool waitForClose = true;
    std::vector<Step> steps;
};

constexpr std::string_view usage
    = "usage: vterm_caller (--tcp HOST:PORT | --pty PATH | --fd N) [--telnet refuse|accept] [--utf8] [--timeout-s S]\n"
      "                    [--key-delay-ms MS] [--raw FILE] [--no-wait-close] [STEP ...]\n"
      "steps: wait:TEXT gone:TEXT send:TEXT type:TEXT sleep:MS quiet:MS snapshot hangup\n";

std::optional<int> parseCount(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::string> unescaped(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'b':
            bytes += '\b';
            break;
        case 'e':
            bytes += '\x1b';
            break;
        case '\\':
            bytes += '\\';
            break;
        case 'x': {
            if (i + 2 >= text.size())
                return std::nullopt;
            std::string hex(text.substr(i + 1, 2));
            if (!std::isxdigit(static_cast<unsigned char>(hex[0]))
                || !std::isxdigit(static_cast<unsigned char>(hex[1])))
                return std::nullopt;
            long value = std::strtol(hex.c_str(), nullptr, 16);
            bytes += static_cast<char>(value);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<Step> parseStep(std::string_view text)
{
    struct Verb {
        std::string_view name;
        StepKind kind;
        enum { textArgument, msArgument, noArgument } argument;
    };
    constexpr std::array<Verb, 8> verbs { {
        { "wait", StepKind::wait, Verb::textArgument },
        { "gone", StepKind::gone, Verb::textArgument },
        { "send", StepKind::send, Verb::textArgument },
        { "type", StepKind::type, Verb::textArgument },
        { "sleep", StepKind::sleep, Verb::msArgument },
        { "quiet", StepKind::quiet, Verb::msArgument },
        { "snapshot", StepKind::snapshot, Verb::noArgument },
        { "hangup", StepKind::hangup, Verb::noArgument },
    } };
    std::size_t colon = text.find(':');
    std::string_view name = text.substr(0, colon);
    std::string_view argument = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    for (const Verb& verb : verbs) {
        if (verb.name != name)
            continue;
        Step step { verb.kind, {}, std::string(text) };
        if (verb.argument == Verb::noArgument)
            return colon == std::string_view::npos ? std::optional(step) : std::nullopt;
        if (colon == std::string_view::npos)
            return std::nullopt;
        if (verb.argument == Verb::msArgument) {
            if (!parseCount(argument))
                return std::nullopt;
            step.argument = std::string(argument);
            return step;
        }
        auto bytes = unescaped(argument);
        if (!bytes || bytes->empty())
            return std::nullopt;
        step.argument = *bytes;
        return step;
    }
    return std::nullopt;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--tcp" && hasValue) {
            options.tcpAddress = argv[++i];
        } else if (arg == "--pty" && hasValue) {
            options.ptyPath = argv[++i];
        } else if (arg == "--fd" && hasValue) {
            auto value = parseCount(argv[++i]);
            if (!value)
                return false;
            options.descriptor = *value;
        } else if (arg == "--telnet" && hasValue) {
            std::string_view mode = argv[++i];
            if (mode != "refuse" && mode != "accept")
                return false;
            options.telnet = mode == "refuse" ? TelnetMode::refuse : TelnetMode::accept;
        } else if (arg == "--utf8") {
            options.encoding = Encoding::utf8;
        } else if (arg == "--timeout-s" && hasValue) {
            auto value = parseCount(argv[++i]);
            if (!value || *value == 0)
                return false;
            options.timeoutSeconds = *value;
        } else if (arg == "--key-delay-ms" && hasValue) {
            auto value = parseCount(argv[++i]);
            if (!value)
                return false;
            options.keyDelayMs = *value;
        } else if (arg == "--raw" && hasValue) {
            options.rawPath = argv[++i];
        } else if (arg == "--no-wait-close") {
            options.waitForClose = false;
        } else if (auto step = parseStep(arg)) {
            options.steps.push_back(*step);
        } else {
            return false;
        }
    }
    int lines = int(!options.tcpAddress.empty()) + int(!options.ptyPath.empty()) + int(options.descriptor >= 0);
    return lines == 1;
}

int msUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// Connects, trying again until the door listens or the deadline passes.
int connectTcp(const std::string& address, Clock::time_point deadline)
{
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return -1;
    std::string host = address.substr(0, colon);
    std::string port = address.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    do {
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
            for (addrinfo* a = found; a; a = a->ai_next) {
                int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
                if (s >= 0 && connect(s, a->ai_addr, a->ai_addrlen) == 0) {
                    freeaddrinfo(found);
                    return s;
                }
                if (s >= 0)
                    close(s);
            }
            freeaddrinfo(found);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(connectRetryMs));
    } while (Clock::now() < deadline);
    return -1;
}

// Opens the door's pty, waiting until the door has made it; the line is made raw, as a
// terminal program sets up its serial port.
int openPty(const std::string& path, Clock::time_point deadline)
{
    do {
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            termios settings {};
            if (tcgetattr(fd, &settings) == 0) {
                cfmakeraw(&settings);
                tcsetattr(fd, TCSANOW, &settings);
            }
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(connectRetryMs));
    } while (Clock::now() < deadline);
    return -1;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

// The client's side of telnet: takes the commands out of what arrives, answers the
// option requests, and escapes what the caller types.
class TelnetClient {
public:
    explicit TelnetClient(TelnetMode mode)
        : m_mode(mode)
    {
    }

    // Returns the data bytes of `input`; answers go to `replies`.
    Bytes receive(std::string_view input, Bytes& replies)
    {
        Bytes data;
        for (char c : input) {
            auto byte = static_cast<unsigned char>(c);
            if (m_mode == TelnetMode::off) {
                data += c;
                continue;
            }
            step(byte, data, replies);
        }
        return data;
    }

    Bytes encode(std::string_view typed) const
    {
        if (m_mode == TelnetMode::off)
            return Bytes(typed);
        Bytes out;
        for (char c : typed) {
            out += c;
            if (static_cast<unsigned char>(c) == telnet::iac)
                out += c;
            // Outside binary mode a bare CR is sent as CR NUL.
            if (c == '\r' && !m_weWill[telnet::binary])
                out += '\0';
        }
        return out;
    }

    const std::string& commandsSeen() const { return m_seen; }

private:
    enum class State { data, command, option, subnegotiation, subnegotiationCommand };

    void step(unsigned char byte, Bytes& data, Bytes& replies)
    {
        switch (m_state) {
        case State::data:
            // Outside binary mode the server sends a bare CR as CR NUL.
            if (byte == telnet::iac)
                m_state = State::command;
            else if (!(byte == 0 && m_afterCarriageReturn && !m_theyWill[telnet::binary]))
                data += static_cast<char>(byte);
            m_afterCarriageReturn = byte == '\r';
            break;
        case State::command:
            command(byte, data);
            break;
        case State::option:
            option(byte, replies);
            m_state = State::data;
            break;
        case State::subnegotiation:
            if (byte == telnet::iac)
                m_state = State::subnegotiationCommand;
            break;
        case State::subnegotiationCommand:
            m_state = byte == telnet::se ? State::data : State::subnegotiation;
            break;
        }
    }

    void command(unsigned char byte, Bytes& data)
    {
        if (byte == telnet::iac) {
            data += static_cast<char>(byte);
            m_state = State::data;
        } else if (byte >= telnet::will && byte <= telnet::dont) {
            m_verb = byte;
            m_state = State::option;
        } else if (byte == telnet::sb) {
            note("SB", -1);
            m_state = State::subnegotiation;
        } else {
            m_state = State::data; // NOP, GA and the like carry nothing for a terminal
        }
    }

    bool agrees(unsigned char verb, unsigned char option) const
    {
        if (m_mode != TelnetMode::accept)
            return false;
        if (verb == telnet::will)
            return option == telnet::binary || option == telnet::echo || option == telnet::sga;
        return option == telnet::binary || option == telnet::sga;
    }

    void option(unsigned char optionCode, Bytes& replies)
    {
        static constexpr std::array<const char*, 4> names { "WILL", "WONT", "DO", "DONT" };
        note(names[m_verb - telnet::will], optionCode);
        bool theyOffer = m_verb == telnet::will || m_verb == telnet::wont;
        bool on = m_verb == telnet::will || m_verb == telnet::doOption;
        bool& state = theyOffer ? m_theyWill[optionCode] : m_weWill[optionCode];
        bool accepted = on && agrees(m_verb, optionCode);
        // A request for the state already in force is not acknowledged (an agreed option
        // asked again, or one that is off asked off); a refusal always is.
        if ((on && accepted && state) || (!on && !state))
            return;
        state = accepted;
        unsigned char answer
            = theyOffer ? (accepted ? telnet::doOption : telnet::dont) : (accepted ? telnet::will : telnet::wont);
        replies += static_cast<char>(telnet::iac);
        replies += static_cast<char>(answer);
        replies += static_cast<char>(optionCode);
    }

    void note(const char* verb, int optionCode)
    {
        m_seen += m_seen.empty() ? "" : " ";
        m_seen += verb;
        if (optionCode >= 0)
            m_seen += " " + std::to_string(optionCode);
    }

    TelnetMode m_mode;
    State m_state = State::data;
    unsigned char m_verb = 0;
    bool m_afterCarriageReturn = false;
    std::array<bool, telnet::optionCount> m_theyWill {};
    std::array<bool, telnet::optionCount> m_weWill {};
    std::string m_seen;
};

// The terminal itself: libvterm's screen of 80x25.
class Terminal {
public:
    Terminal(Encoding encoding, int fd)
        : m_encoding(encoding)
        , m_fd(fd)
    {
        m_vterm = vterm_new(screenRows, screenColumns);
        vterm_set_utf8(m_vterm, 1);
        // What the terminal answers (a cursor position report, say) goes back on the line.
        vterm_output_set_callback(m_vterm, &Terminal::answer, this);
        m_screen = vterm_obtain_screen(m_vterm);
        vterm_screen_reset(m_screen, 1);
    }
    ~Terminal() { vterm_free(m_vterm); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void feed(std::string_view bytes)
    {
        std::string text;
        if (m_encoding == Encoding::utf8) {
            text = bytes;
        } else {
            for (char c : bytes) {
                auto byte = static_cast<unsigned char>(c);
                if (byte < firstHighByte)
                    text += c;
                else
                    appendUtf8(text, cp437High[byte - firstHighByte]);
            }
        }
        vterm_input_write(m_vterm, text.data(), text.size());
        vterm_screen_flush_damage(m_screen);
    }

    std::string rowText(int row) const
    {
        std::string text;
        for (int column = 0; column < screenColumns; ++column) {
            VTermScreenCell cell {};
            vterm_screen_get_cell(m_screen, VTermPos { row, column }, &cell);
            appendUtf8(text, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
        }
        return text;
    }

    bool shows(std::string_view wanted) const
    {
        for (int row = 0; row < screenRows; ++row) {
            if (rowText(row).find(wanted) != std::string::npos)
                return true;
        }
        return false;
    }

    std::string rowAttributes(int row) const
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string line;
        for (int column = 0; column < screenColumns; ++column) {
            VTermScreenCell cell {};
            vterm_screen_get_cell(m_screen, VTermPos { row, column }, &cell);
            int attribute = pcAttribute(cell);
            line += hex[attribute >> 4];
            line += hex[attribute & 0xF];
        }
        return line;
    }

    VTermPos cursor() const
    {
        VTermPos position {};
        vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &position);
        return position;
    }

    // Whether what comes next is written in the terminal's own colours: default foreground
    // and background, no bold, blink, reverse or underline.
    bool penIsDefault() const
    {
        VTermState* state = vterm_obtain_state(m_vterm);
        VTermValue value {};
        for (VTermAttr flag : { VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE }) {
            vterm_state_get_penattr(state, flag, &value);
            if (value.boolean)
                return false;
        }
        vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
        if (value.number != 0)
            return false;
        vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
        bool foregroundDefault = VTERM_COLOR_IS_DEFAULT_FG(&value.color);
        vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
        return foregroundDefault && VTERM_COLOR_IS_DEFAULT_BG(&value.color);
    }

private:
    static void answer(const char* bytes, std::size_t length, void* user)
    {
        writeAll(static_cast<Terminal*>(user)->m_fd, std::string_view(bytes, length));
    }

    // Indexed colours 0-7 are the ANSI ones, 8-15 their bright forms (SGR 90-97); bold
    // makes a normal foreground bright, as a PC terminal shows it.
    static int pcColour(const VTermColor& colour, int defaultColour, bool& known)
    {
        if (!VTERM_COLOR_IS_INDEXED(&colour)) {
            known = false;
            return defaultColour;
        }
        int index = colour.indexed.idx;
        if (index >= 2 * brightColours) {
            known = false;
            return defaultColour;
        }
        return ansiToPcColour[index % brightColours] + (index >= brightColours ? brightColours : 0);
    }

    static int pcAttribute(const VTermScreenCell& cell)
    {
        bool known = true;
        int foreground = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? lightGrey : pcColour(cell.fg, lightGrey, known);
        int background = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? black : pcColour(cell.bg, black, known);
        if (cell.attrs.bold && foreground < brightColours)
            foreground += brightColours;
        if (cell.attrs.reverse)
            std::swap(foreground, background);
        int attribute = (foreground & 0xF) | (background & backgroundMask) << backgroundShift;
        if (cell.attrs.blink)
            attribute |= blinkBit;
        return attribute;
    }

    Encoding m_encoding;
    int m_fd;
    VTerm* m_vterm = nullptr;
    VTermScreen* m_screen = nullptr;
};

// Runs the steps against the line until they are done, the deadline passes or the far
// end closes.
class Session {
public:
    Session(const Options& options, int fd, Clock::time_point deadline)
        : m_options(options)
        , m_fd(fd)
        , m_deadline(deadline)
        , m_telnet(options.telnet)
        , m_terminal(options.encoding, fd)
        , m_lastInput(Clock::now())
    {
        if (!options.rawPath.empty())
            m_raw = std::fopen(options.rawPath.c_str(), "wb");
    }
    ~Session()
    {
        if (m_raw)
            std::fclose(m_raw);
        if (m_closed != Closed::near)
            close(m_fd);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The result line's words: "ok", or why a step was not done.
    std::string run()
    {
        for (const Step& step : m_options.steps) {
            if (!perform(step))
                return (m_closed == Closed::far ? "closed " : "timeout ") + step.shown;
            if (m_closed == Closed::near)
                return "ok";
        }
        if (m_options.waitForClose && !pumpUntil([this] { return m_closed == Closed::far; }, m_deadline))
            return "timeout close";
        return "ok";
    }

    void print() const
    {
        printScreen();
        std::printf("received %zu\n", m_received);
        static constexpr std::array<const char*, 3> closedNames { "no", "far", "near" };
        std::printf("closed %s\n", closedNames[static_cast<int>(m_closed)]);
        std::printf("telnet %s\n", m_telnet.commandsSeen().c_str());
        std::printf("pen %s\n", m_terminal.penIsDefault() ? "default" : "set");
    }

private:
    void printScreen() const
    {
        for (int row = 0; row < screenRows; ++row)
            std::printf("%s\n", m_terminal.rowText(row).c_str());
        std::printf("\n");
        for (int row = 0; row < screenRows; ++row)
            std::printf("%s\n", m_terminal.rowAttributes(row).c_str());
        VTermPos cursor = m_terminal.cursor();
        std::printf("cursor %d %d\n", cursor.col + 1, cursor.row + 1);
    }

    bool perform(const Step& step)
    {
        switch (step.kind) {
        case StepKind::wait:
            return pumpUntil([&] { return m_terminal.shows(step.argument); }, m_deadline);
        case StepKind::gone:
            return pumpUntil([&] { return !m_terminal.shows(step.argument); }, m_deadline);
        case StepKind::send:
            return sendTyped(step.argument);
        case StepKind::type:
            for (char c : step.argument) {
                if (!sendTyped(std::string(1, c)))
                    return false;
                pausePumping(std::chrono::milliseconds(m_options.keyDelayMs));
            }
            return true;
        case StepKind::sleep:
            pausePumping(std::chrono::milliseconds(std::stoi(step.argument)));
            return Clock::now() < m_deadline;
        case StepKind::quiet: {
            auto quietFor = std::chrono::milliseconds(std::stoi(step.argument));
            return pumpUntil(
                [&] { return m_closed == Closed::far || Clock::now() - m_lastInput >= quietFor; }, m_deadline);
        }
        case StepKind::snapshot:
            printScreen();
            std::printf("snapshot %d\n", ++m_snapshots);
            return true;
        case StepKind::hangup:
            close(m_fd);
            m_closed = Closed::near;
            return true;
        }
        return false;
    }

    bool sendTyped(std::string_view typed) { return m_closed == Closed::no && writeAll(m_fd, m_telnet.encode(typed)); }

    void pausePumping(std::chrono::milliseconds pause)
    {
        auto until = std::min(Clock::now() + pause, m_deadline);
        pumpUntil([] { return false; }, until);
    }

    // Reads and shows what arrives until `done` holds; false when it never did.
    template<typename Condition> bool pumpUntil(Condition done, Clock::time_point until)
    {
        for (;;) {
            if (done())
                return true;
            if (m_closed != Closed::no || Clock::now() >= until)
                return false;
            pollfd request { m_fd, POLLIN, 0 };
            int waitMs = std::max(1, msUntil(until));
            if (poll(&request, 1, waitMs) > 0)
                readAvailable();
        }
    }

    void readAvailable()
    {
        std::vector<char> buffer(readChunkBytes);
        ssize_t got = read(m_fd, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) {
            // EOF on a socket; EIO on a pty whose other side has gone.
            m_closed = Closed::far;
            return;
        }
        m_lastInput = Clock::now();
        Bytes replies;
        Bytes data = m_telnet.receive(std::string_view(buffer.data(), static_cast<std::size_t>(got)), replies);
        if (!replies.empty())
            writeAll(m_fd, replies);
        m_received += data.size();
        if (m_raw)
            std::fwrite(data.data(), 1, data.size(), m_raw);
        m_terminal.feed(data);
    }

    const Options& m_options;
    int m_fd;
    Clock::time_point m_deadline;
    TelnetClient m_telnet;
    Terminal m_terminal;
    Clock::time_point m_lastInput;
    std::size_t m_received = 0;
    int m_snapshots = 0;
    Closed m_closed = Closed::no;
    std::FILE* m_raw = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(usage.data(), stderr);
        return usageExitCode;
    }
    auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
    int fd = options.descriptor;
    std::string target = "fd " + std::to_string(fd);
    if (!options.ptyPath.empty()) {
        fd = openPty(options.ptyPath, deadline);
        target = options.ptyPath;
    } else if (!options.tcpAddress.empty()) {
        fd = connectTcp(options.tcpAddress, deadline);
        target = options.tcpAddress;
    } else if (fcntl(fd, F_GETFD) < 0) {
        fd = -1;
    }
    if (fd < 0) {
        std::fprintf(stderr, "vterm_caller: cannot reach %s: %s\n", target.c_str(), std::strerror(errno));
        std::printf("result unreachable\n");
        return stepNotDoneExitCode;
    }
    Session session(options, fd, deadline);
    std::string result = session.run();
    session.print();
    std::printf("result %s\n", result.c_str());
    return result == "ok" ? 0 : stepNotDoneExitCode;
}
