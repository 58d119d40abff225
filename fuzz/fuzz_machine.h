// What the fuzz targets share: the input read front to back, a fresh test machine for every
// input with the program's start-up state, the BBS's files on a drive of their own, the
// caller's line and the sysop's keyboard played from the input, and the invariants that
// every run must keep. A broken invariant aborts, which libFuzzer reports with the input.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/le_fields.h"
#include "console/text_console.h"
#include "console/video_bios.h"
#include "doorkit/bbs_records.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "pc/attachment.h"
#include "pc/idle_wait.h"
#include "pc/serial_line.h"
#include "pc/uart.h"
#include "serial/port_table.h"
#include "serial/tick_timer.h"
#include "serial/uart_layer.h"
#include "tests/unit/support/test_machine.h"

namespace fuzzing {

[[noreturn]] inline void fail(std::string_view what)
{
    std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void require(bool holds, std::string_view what)
{
    if (!holds)
        fail(what);
}

// The fuzzer's bytes, taken from the front; past the end every read gives zeros.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size)
        : m_bytes(data, size)
    {
    }

    bool empty() const { return m_bytes.empty(); }
    std::uint8_t byte()
    {
        if (m_bytes.empty())
            return 0;
        std::uint8_t value = m_bytes.front();
        m_bytes = m_bytes.subspan(1);
        return value;
    }
    std::uint16_t word()
    {
        std::uint8_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8);
    }
    // At most `count` bytes: fewer when the input ends first.
    std::span<const std::uint8_t> bytes(std::size_t count)
    {
        std::span<const std::uint8_t> taken = m_bytes.first(std::min(count, m_bytes.size()));
        m_bytes = m_bytes.subspan(taken.size());
        return taken;
    }
    std::string_view text(std::size_t count)
    {
        std::span<const std::uint8_t> taken = bytes(count);
        return { reinterpret_cast<const char*>(taken.data()), taken.size() };
    }
    std::span<const std::uint8_t> rest() { return bytes(m_bytes.size()); }

private:
    std::span<const std::uint8_t> m_bytes;
};

// The DOS drive C: of every run: one temporary directory for the fuzzing process, emptied
// before each input.
class DriveDirectory {
public:
    static DriveDirectory& instance()
    {
        static DriveDirectory directory;
        return directory;
    }
    ~DriveDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    DriveDirectory(const DriveDirectory&) = delete;
    DriveDirectory& operator=(const DriveDirectory&) = delete;

    const std::string& path() const { return m_path; }
    void clear() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            std::filesystem::remove_all(entry.path());
    }
    void writeFile(std::string_view name, std::span<const std::uint8_t> bytes) const
    {
        std::ofstream file(m_path + "/" + std::string(name), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        require(file.good(), "the fuzz drive takes a file");
    }
    std::optional<std::vector<std::uint8_t>> readFile(std::string_view name) const
    {
        std::ifstream file(m_path + "/" + std::string(name), std::ios::binary);
        if (!file)
            return std::nullopt;
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
    }

private:
    DriveDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "talverin-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr, "a temporary directory for the fuzz drive");
        m_path = pattern;
    }

    std::string m_path;
};

inline constexpr std::string_view nodeArgument = "1";
inline constexpr std::string_view configFile = "CONFIG.1";
inline constexpr std::string_view doorFile = "ZQDOOR.1";
inline constexpr std::int32_t secondsAllowed = 900;
inline constexpr std::uint16_t com1Base = 0x3F8;
inline constexpr int com1Irq = 4;
inline constexpr std::uint32_t usualStartTicks = 1000;

enum class InputEnd { hangUp, idle };

// The two bytes of a session choice.
namespace sidesBit {
inline constexpr std::uint8_t local = 0x01;
inline constexpr std::uint8_t plain = 0x02; // "ASC", not "ANS"
inline constexpr std::uint8_t statusBar = 0x04;
inline constexpr std::uint8_t capture = 0x08;
inline constexpr std::uint8_t quietEnd = 0x10; // nobody types after the script, nobody hangs up
} // namespace sidesBit
namespace machineBit {
inline constexpr std::uint8_t screenMask = 0x07;
inline constexpr std::uint8_t ps2 = 0x08;
inline constexpr std::uint8_t nearMidnight = 0x10;
inline constexpr unsigned uartShift = 5;
inline constexpr std::uint8_t uartMask = 0x03;
inline constexpr std::uint8_t pacedLine = 0x80;
} // namespace machineBit

// The session that a run starts: two bytes of the input choose the caller's side, the
// sysop's screen and the machine.
struct SessionChoice {
    bool remote = true;
    bool ansi = true;
    bool statusBar = false;
    bool capture = false;
    InputEnd end = InputEnd::hangUp;
    pc::BiosConfig bios;
    std::uint32_t startTicks = usualStartTicks;
    pc::UartModel uart = pc::UartModel::uart16550A;
    bool pacedLine = false;

    static SessionChoice from(InputReader& input)
    {
        struct Screen {
            pc::VideoAdapter adapter;
            int rows;
        };
        static constexpr std::array<Screen, 8> screens { {
            { pc::VideoAdapter::vga, 25 },
            { pc::VideoAdapter::vga, 50 },
            { pc::VideoAdapter::ega, 43 },
            { pc::VideoAdapter::vga, 60 },
            { pc::VideoAdapter::cga, 25 },
            { pc::VideoAdapter::mda, 25 },
            { pc::VideoAdapter::mcga, 25 },
            { pc::VideoAdapter::vga, 28 },
        } };
        static constexpr std::array<pc::UartModel, 4> uarts { pc::UartModel::uart16550A, pc::UartModel::uart16550,
            pc::UartModel::uart16450, pc::UartModel::uart8250B };
        // Close enough to midnight that the tick count wraps during a session.
        constexpr std::uint32_t beforeMidnightTicks = pc::ticksPerDay - 200;
        auto has = [](std::uint8_t byte, std::uint8_t bit) { return (byte & bit) != 0; };

        std::uint8_t sides = input.byte();
        std::uint8_t machine = input.byte();
        SessionChoice choice;
        choice.remote = !has(sides, sidesBit::local);
        choice.ansi = !has(sides, sidesBit::plain);
        choice.statusBar = has(sides, sidesBit::statusBar);
        choice.capture = has(sides, sidesBit::capture);
        // A local session has no carrier to lose.
        choice.end = has(sides, sidesBit::quietEnd) || !choice.remote ? InputEnd::idle : InputEnd::hangUp;
        const Screen& screen = screens[machine & machineBit::screenMask];
        choice.bios.video = screen.adapter;
        choice.bios.screenRows = screen.rows;
        choice.bios.model = has(machine, machineBit::ps2) ? pc::MachineModel::ps2 : pc::MachineModel::at;
        choice.startTicks = has(machine, machineBit::nearMidnight) ? beforeMidnightTicks : usualStartTicks;
        choice.uart = uarts[(machine >> machineBit::uartShift) & machineBit::uartMask];
        choice.pacedLine = has(machine, machineBit::pacedLine);
        return choice;
    }
};

// One thing that happens on the caller's line or at the sysop's keyboard.
struct LineEvent {
    enum class Kind { callerByte, sysopKey, quietSeconds, lineBreak };
    Kind kind;
    std::uint8_t ascii = 0;
    std::uint8_t scanCode = 0;
};

// The script's escape bytes; every other byte is one the caller sends.
namespace scriptByte {
inline constexpr std::uint8_t sysopTypes = 0xF0; // then the ASCII key
inline constexpr std::uint8_t sysopPresses = 0xF1; // then the scan code of an extended key
inline constexpr std::uint8_t quietFor = 0xF2; // then the seconds in which nobody types
inline constexpr std::uint8_t callerBreak = 0xF3;
inline constexpr std::uint8_t callerSends = 0xF4; // then the byte, for the escape bytes themselves
} // namespace scriptByte

inline std::deque<LineEvent> scriptFrom(std::span<const std::uint8_t> bytes)
{
    std::deque<LineEvent> events;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t next = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        switch (bytes[i]) {
        case scriptByte::sysopTypes:
            events.push_back({ LineEvent::Kind::sysopKey, next, 0 });
            ++i;
            break;
        case scriptByte::sysopPresses:
            events.push_back({ LineEvent::Kind::sysopKey, 0, next });
            ++i;
            break;
        case scriptByte::quietFor:
            events.push_back({ LineEvent::Kind::quietSeconds, next, 0 });
            ++i;
            break;
        case scriptByte::callerBreak:
            events.push_back({ LineEvent::Kind::lineBreak });
            break;
        case scriptByte::callerSends:
            events.push_back({ LineEvent::Kind::callerByte, next });
            ++i;
            break;
        default:
            events.push_back({ LineEvent::Kind::callerByte, bytes[i] });
            break;
        }
    }
    return events;
}

// The far side of the session: the caller's line behind the UART, the sysop's keyboard,
// and the passing of time while the program waits. Events come in script order, each once
// the one before has been taken: the caller's bytes as fast as the UART takes them, a key
// or a break once the program has looked for the caller's input and found none. Once the
// script is over and the program waits, the caller hangs up or nobody types any more, and
// time passes in long steps, so that every wait of the program ends at one of its limits.
class ScriptedSides final : public pc::SerialLine, public pc::Attachment, public pc::IdleSleeper {
public:
    ScriptedSides(pc::ManualClock& clock, pc::Bios& bios, const SessionChoice& choice)
        : m_clock(clock)
        , m_bios(bios)
        , m_remote(choice.remote)
        , m_end(choice.end)
        , m_paced(choice.pacedLine)
    {
    }
    ~ScriptedSides() override
    {
        if (s_playing == this)
            s_playing = nullptr;
    }
    ScriptedSides(const ScriptedSides&) = delete;
    ScriptedSides& operator=(const ScriptedSides&) = delete;

    // Nothing comes from either side until the script plays, once the session is open: the
    // caller's bytes that came before would be lost to the port's opening. A local session
    // has no caller, so only the sysop's side of the script plays.
    void play(std::deque<LineEvent> events)
    {
        if (!m_remote)
            std::erase_if(events, [](const LineEvent& event) { return event.kind != LineEvent::Kind::sysopKey; });
        m_events = std::move(events);
        s_playing = this;
        s_charReady = serial::portTable().charReady;
        serial::portTable().charReady = charReadyThenScript;
    }

    std::optional<std::uint8_t> receiveByte() override
    {
        if (!nextIs(LineEvent::Kind::callerByte))
            return std::nullopt;
        std::uint8_t byte = m_events.front().ascii;
        m_events.pop_front();
        return byte;
    }
    bool transmitByte(std::uint8_t) override { return true; }
    pc::ModemInputs modemInputs() const override { return { true, true, false, m_carrier }; }
    void setModemOutputs(bool, bool) override { }
    bool takeBreak() override { return std::exchange(m_breakDue, false); }
    bool paced() const override { return m_paced; }

    // Every interrupt window stands for a port access or a call, which takes the real PC
    // about a microsecond on its bus: so time moves while the program spins on a device,
    // as the interrupt routine does on the transmitter of a paced line. Without a caller
    // the sysop's keys come as soon as the keyboard is free.
    void pump() override
    {
        constexpr pc::Nanoseconds accessTime = std::chrono::microseconds(1);
        m_clock.advance(accessTime);
        if (s_playing == this && !m_remote)
            programFoundNoInput();
    }

    void sleep(std::span<pollfd>, pc::Nanoseconds timeout) override
    {
        constexpr pc::Nanoseconds afterScriptStep = std::chrono::seconds(10);
        constexpr pc::Nanoseconds shortestStep = std::chrono::milliseconds(1);
        if (s_playing != this) {
            m_clock.advance(std::max(timeout, shortestStep));
            return;
        }
        // Bytes the serial library dropped never let a poll find the input empty.
        programFoundNoInput();
        if (nextIs(LineEvent::Kind::quietSeconds)) {
            m_clock.advance(std::chrono::seconds(m_events.front().ascii));
            m_events.pop_front();
        } else if (m_events.empty()) {
            // The first pause lets the caller's last bytes through the UART's FIFO.
            m_carrier = m_carrier && (m_end != InputEnd::hangUp || std::exchange(m_firstPauseAfterScript, false));
            m_clock.advance(afterScriptStep);
        } else {
            m_clock.advance(std::max(timeout, shortestStep));
        }
    }

private:
    static bool charReadyThenScript(serial::PortRecord* port)
    {
        bool ready = s_charReady(port);
        if (!ready && s_playing)
            s_playing->programFoundNoInput();
        return ready;
    }

    void programFoundNoInput()
    {
        if (nextIs(LineEvent::Kind::sysopKey)) {
            m_bios.pushKey(m_events.front().ascii, m_events.front().scanCode);
            m_events.pop_front();
        } else if (nextIs(LineEvent::Kind::lineBreak)) {
            m_breakDue = true;
            m_events.pop_front();
        }
    }

    bool nextIs(LineEvent::Kind kind) const
    {
        return !m_events.empty() && m_events.front().kind == kind && !m_bios.keyWaiting() && !m_breakDue;
    }

    static inline ScriptedSides* s_playing = nullptr;
    static inline bool (*s_charReady)(serial::PortRecord*) = nullptr;

    pc::ManualClock& m_clock;
    pc::Bios& m_bios;
    bool m_remote;
    InputEnd m_end;
    bool m_paced;
    std::deque<LineEvent> m_events;
    bool m_breakDue = false;
    bool m_firstPauseAfterScript = true;
    bool m_carrier = true;
};

// The BBS's records for a session of that choice, as a BBS would write them: the files on
// drive C:, the caller on COM1, a few sysop macros with colour codes and pauses.
inline doorkit::BbsConfigRecord startingConfig()
{
    static constexpr std::array<std::string_view, 5> macros {
        "@X1FHello from the sysop!@X07 ",
        "Press a key\x01 thank you.",
        "@CLS@@X4EThe screen is yours.",
        "@X0A\r\nA line of its own\r\n",
        "@x7@X@@CLS @:A@X9",
    };
    namespace configField = doorkit::configField;
    doorkit::BbsConfigRecord config;
    base::writeCounted(config.bytes, configField::doorFileDirectory, "C:", base::ShortString::maxLength);
    base::writeCounted(config.bytes, configField::captureDirectory, "C:", base::ShortString::maxLength);
    config.bytes[configField::comPortNumber] = 1;
    config.bytes[configField::statusBarForeground] = 15;
    config.bytes[configField::statusBarBackground] = 1;
    config.bytes[configField::alertForeground] = 14;
    for (std::size_t k = 0; k < macros.size(); ++k)
        base::writeCounted(
            config.bytes, configField::macro(static_cast<int>(k) + 1), macros[k], configField::macroCapacity);
    return config;
}

inline doorkit::DropFileRecord startingDoorFile(const SessionChoice& choice)
{
    using doorkit::DropFileFlag;
    namespace doorField = doorkit::doorField;
    doorkit::DropFileRecord door;
    base::writeCounted(door.bytes, doorField::callerName, "Fuzz Caller", doorField::callerNameCapacity);
    base::writeCounted(door.bytes, doorField::callerInfo, "Somewhere, Earth", doorField::callerInfoCapacity);
    base::writeCounted(door.bytes, doorField::conferenceAccess, "1,2,3", doorField::conferenceAccessCapacity);
    door.bytes[doorField::securityLevel] = 20;
    base::writeI32(door.bytes, doorField::uploadCount, 3);
    base::writeI32(door.bytes, doorField::downloadCount, 7);
    base::writeF64(door.bytes, doorField::uploadAmount, 1234.5);
    base::writeF64(door.bytes, doorField::downloadAmount, 98765.0);
    door.setSecondsAllowed(secondsAllowed);
    base::writeCounted(
        door.bytes, doorField::callerGraphics, choice.ansi ? "ANS" : "ASC", doorField::callerGraphicsCapacity);
    base::writeI32(door.bytes, doorField::baudRate, 38400);
    door.setFlag(DropFileFlag::localMode, !choice.remote);
    door.setFlag(DropFileFlag::statusBarOn, choice.statusBar);
    door.setFlag(DropFileFlag::captureOn, choice.capture);
    return door;
}

// Every byte of the PC's memory outside the screen, as it stood before the run.
class MemoryOutsideScreen {
public:
    explicit MemoryOutsideScreen(pc::Machine& machine)
        : m_before(machine.memory().bytes().begin(), machine.memory().bytes().end())
    {
        const pc::Bios& bios = machine.bios();
        std::uint32_t page = pc::Memory::linear(bios.textSegment(), 0);
        m_writable.push_back({ biosDataStart, biosDataEnd });
        m_writable.push_back({ page, page + static_cast<std::uint32_t>(bios.screenRows()) * bytesPerRow });
        // The status bar is written into the colour buffer whatever the adapter, as the
        // program's design has it; on a monochrome screen that buffer is not the page.
        std::uint32_t colourPage = pc::Memory::linear(pc::colourTextSegment, 0);
        if (colourPage != page)
            m_writable.push_back({ colourPage, colourPage + statusBarRows * bytesPerRow });
        std::sort(m_writable.begin(), m_writable.end());
    }

    void requireUnchanged(pc::Machine& machine) const
    {
        std::span<const std::uint8_t> now = machine.memory().bytes();
        std::uint32_t from = 0;
        for (const Range& writable : m_writable) {
            requireSame(now, from, writable.start);
            from = writable.end;
        }
        requireSame(now, from, static_cast<std::uint32_t>(now.size()));
    }

private:
    struct Range {
        std::uint32_t start;
        std::uint32_t end;
        bool operator<(const Range& other) const { return start < other.start; }
    };
    static constexpr std::uint32_t biosDataStart = 0x400;
    static constexpr std::uint32_t biosDataEnd = 0x500;
    static constexpr std::uint32_t bytesPerRow = 160;
    static constexpr std::uint32_t statusBarRows = 2;

    void requireSame(std::span<const std::uint8_t> now, std::uint32_t from, std::uint32_t to) const
    {
        if (from >= to || std::memcmp(now.data() + from, m_before.data() + from, to - from) == 0)
            return;
        std::uint32_t at = from;
        while (now[at] == m_before[at])
            ++at;
        char where[96];
        std::snprintf(where, sizeof where, "memory at linear %05Xh, outside the text page, was written", at);
        fail(where);
    }

    std::vector<std::uint8_t> m_before;
    std::vector<Range> m_writable;
};

// A test machine with one serial card on COM1 whose far side is the script, the serial
// library started as the program starts it, and drive C: emptied for this run.
class FuzzMachine {
public:
    explicit FuzzMachine(const SessionChoice& choice)
        : test(machineOptions(choice))
        , sides(test.clock, test.machine.bios(), choice)
        , uart(choice.uart, com1Base, test.machine.irqLine(com1Irq), sides)
    {
        DriveDirectory::instance().clear();
        test.machine.plugSerialCard(uart, { .lineHost = &sides });
        test.machine.setIdleSleeper(sides);
        serial::resetTickClock();
        serial::installPortDefaults();
        serial::installUartLayer();
        m_memory.emplace(test.machine);
    }
    // The session's end closes its files, and every DOS file call is an interrupt window,
    // which pumps the line and steps the UART: so the session goes while both are still
    // there, before the members that the machine reaches go in reverse order.
    ~FuzzMachine() { doorkit::resetDoorSession(); }
    FuzzMachine(const FuzzMachine&) = delete;
    FuzzMachine& operator=(const FuzzMachine&) = delete;

    void writeBbsFiles(std::span<const std::uint8_t> config, std::span<const std::uint8_t> door) const
    {
        DriveDirectory::instance().writeFile(configFile, config);
        DriveDirectory::instance().writeFile(doorFile, door);
    }

    // Start-up from the starting records, which always give an open session; then the
    // script plays on the caller's line and the sysop's keyboard.
    void openSession(const SessionChoice& choice, std::deque<LineEvent> script)
    {
        writeBbsFiles(startingConfig().bytes, startingDoorFile(choice).bytes);
        require(!run(doorkit::initDoorKit), "start-up from the starting records opens a session");
        requireSessionInvariants();
        sides.play(std::move(script));
    }

    // Runs the body, which may end the program; an end must be an orderly one or a
    // run-time error that the program's files may cause.
    std::optional<int> run(const std::function<void()>& body)
    {
        std::optional<int> exitCode = test.run(body);
        if (exitCode)
            requireOrderlyEnd(*exitCode);
        return exitCode;
    }

    // What must hold between any two operations of the kit once the session is open.
    void requireSessionInvariants() const
    {
        const doorkit::DoorSession& s = doorkit::doorSession();
        int rows = test.machine.bios().screenRows();
        require(s.screenRows >= 1 && s.screenRows <= rows, "the session's screen rows are the screen's");
        require(s.localColumn >= 1 && s.localColumn <= console::screenColumns, "the kit's local column is on screen");
        require(s.localRow >= 1 && s.localRow <= s.screenRows, "the kit's local row is on screen");
        require(test.machine.bios().cursorColumn() < console::screenColumns, "the hardware cursor's column");
        require(test.machine.bios().cursorRow() < rows, "the hardware cursor's row");
        require(console::windowLeft() >= 1 && console::windowLeft() <= console::windowRight()
                && console::windowRight() <= console::screenColumns,
            "the console window's columns are on screen");
        require(console::windowTop() >= 1 && console::windowTop() <= console::windowBottom()
                && console::windowBottom() <= rows,
            "the console window's rows are on screen");
    }

    // Whatever the run did, nothing was written outside the text page and the BIOS data.
    void requireScreenBounds() { m_memory->requireUnchanged(test.machine); }

    testing_support::TestMachine test;
    ScriptedSides sides;
    pc::Uart uart;

private:
    static testing_support::TestMachineOptions machineOptions(const SessionChoice& choice)
    {
        testing_support::TestMachineOptions options;
        options.bios = choice.bios;
        options.arguments = { std::string(nodeArgument) };
        options.environment = { "SYSTEM=C:\\" };
        options.drives['C'] = DriveDirectory::instance().path();
        options.startTicks = choice.startTicks;
        return options;
    }

    static void requireOrderlyEnd(int exitCode)
    {
        // 0 for every orderly end; 21 for a port that would not open (a configuration
        // naming a COM port without a card); a DOS error or a short record from the
        // run-time library's files. Any other code is a fault of the program's own (a file
        // used before it was opened, a heap block freed twice).
        constexpr std::array<int, 7> expected { 0, 2, 3, 5, 21, 100, 101 };
        if (std::find(expected.begin(), expected.end(), exitCode) != expected.end())
            return;
        char what[64];
        std::snprintf(what, sizeof what, "the program ended with exit code %d", exitCode);
        fail(what);
    }

    std::optional<MemoryOutsideScreen> m_memory;
};

} // namespace fuzzing
