// The door host: reads the host settings, builds the emulated PC on this machine's clock
// with the sysop's console and the screen dump attached, and runs the program's start-up
// order and the door's run step, which ends the process.
#include "doorhost/door_host.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "console/text_console.h"
#include "console/video_writer.h"
#include "doorhost/check_run.h"
#include "doorhost/command_line_help.h"
#include "doorhost/door_options.h"
#include "doorhost/drop_file_session.h"
#include "doorhost/hand_over.h"
#include "doorhost/session_attach.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "host/attach/control_socket.h"
#include "host/dropfile/drop_file_load.h"
#include "host/dropfile/drop_file_settings.h"
#include "host/line/com_cards.h"
#include "host/log/failure_lines.h"
#include "host/log/program_name.h"
#include "host/log/session_log.h"
#include "host/outcome.h"
#include "host/settings/com_settings.h"
#include "host/settings/process_environment.h"
#include "host/settings/settings.h"
#include "host/standard_descriptors.h"
#include "host/sysop/console_none.h"
#include "host/sysop/console_tty.h"
#include "host/sysop/screen_dump.h"
#include "host/system_clock.h"
#include "host/termination_signals.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "serial/port_table.h"
#include "serial/uart_layer.h"

extern char** environ;

namespace doorhost {

namespace {

// Read as the machine reads the time of day it starts its timer at, so that the date and
// the tick count agree from the start.
pc::DosDate localDateNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return { static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
        static_cast<std::uint8_t>(local.tm_mday) };
}

pc::MachineConfig machineConfigOf(const host::Settings& settings, const DoorOptions& options)
{
    pc::MachineConfig config;
    config.bios = settings.bios;
    config.bios.keyboardAttached = settings.console != host::ConsoleKind::none;
    config.dos.arguments = options.programArguments;
    config.dos.environment = host::environmentStrings(environ);
    config.dos.drives = settings.drives;
    config.dos.heapBytes = settings.heapBytes;
    config.dos.haltMode = pc::HaltMode::exitProcess;
    config.dos.startDate = localDateNow();
    return config;
}

host::Outcome<std::unique_ptr<pc::Attachment>> openConsole(
    const host::Settings& settings, pc::Machine& machine, const host::FailureLines& failures)
{
    switch (settings.console) {
    case host::ConsoleKind::tty:
        return host::TtyConsole::open(machine, {}, failures);
    case host::ConsoleKind::device:
        return host::TtyConsole::open(machine, settings.consoleDevice, failures);
    case host::ConsoleKind::none:
        break;
    }
    // With a session log of its own the fatal lines are the log's alone.
    if (settings.log != host::LogKind::unset)
        return std::make_unique<pc::Attachment>();
    return std::make_unique<host::NoConsole>();
}

bool consoleChosen(const host::Environment& environment)
{
    auto chosen = environment.find("TALVERIN_CONSOLE");
    return chosen != environment.end() && !chosen->second.empty();
}

host::SessionEndKind endKindOf(doorkit::SessionEnd reason)
{
    switch (reason) {
    case doorkit::endNormal:
        return host::SessionEndKind::normal;
    case doorkit::endCarrierLost:
        return host::SessionEndKind::carrierLost;
    case doorkit::endHangUpKey:
        return host::SessionEndKind::hangUpKey;
    case doorkit::endTimeUp:
        return host::SessionEndKind::timeUp;
    case doorkit::endInactivity:
        return host::SessionEndKind::inactivity;
    case doorkit::endBreak:
        return host::SessionEndKind::signal;
    case doorkit::endStartUpFailed:
        break;
    }
    return host::SessionEndKind::startUpFailure;
}

// The door session is the program's state, which the door host may read; how the
// program ended beyond that (a run-time error, a signal) DOS and the host know.
host::SessionFacts sessionFacts(pc::Machine& machine, bool programStarted)
{
    const doorkit::DoorSession& session = doorkit::doorSession();
    host::SessionFacts facts;
    facts.node = session.nodeNumber;
    facts.exitCode = machine.endingExitCode();
    if (session.doorFileRead) {
        facts.callerName = std::string(session.dropFile.callerName().view());
        facts.line = session.localMode() ? host::SessionLine::local : host::SessionLine::remote;
    }
    int signal = host::firstTerminationSignal();
    pc::TerminationType termination = machine.dos().terminationType();
    if (termination == pc::TerminationType::runtimeError) {
        facts.end = host::SessionEndKind::runtimeError;
        facts.number = facts.exitCode;
    } else if (signal != 0 && facts.exitCode == host::signalExitBase + signal) {
        facts.end = host::SessionEndKind::signal;
        facts.number = signal;
    } else if (!programStarted) {
        facts.end = host::SessionEndKind::didNotStart;
    } else {
        facts.end = endKindOf(session.endReason);
    }
    return facts;
}

host::Outcome<std::unique_ptr<host::SessionLog>> openSessionLog(
    const host::Settings& settings, pc::Machine& machine, const bool& programStarted)
{
    bool sharedTerminal = settings.console == host::ConsoleKind::tty && isatty(STDERR_FILENO);
    return host::SessionLog::open(settings,
        sharedTerminal ? host::StandardErrorUse::sharedWithConsole : host::StandardErrorUse::free,
        [&machine, &programStarted] { return sessionFacts(machine, programStarted); });
}

// Where standard error is one of the caller's lines, nothing meant for the sysop goes there.
void keepStandardErrorFromCaller(const std::vector<host::ComSettings>& ports)
{
    host::setStandardErrorReach(host::standardErrorIsCallersLine(host::handedOverDescriptors(ports))
            ? host::StandardErrorReach::caller
            : host::StandardErrorReach::sysop);
}

// A set-up that a termination signal cut short (a wait for a connection) ends as that
// signal's end; the window hands the signal to the machine, which ends there.
[[noreturn]] void endSetUp(pc::Machine& machine)
{
    machine.interruptWindow();
    machine.end(hostSetupFailed);
}

// The drop file's session, read before the console is chosen (a caller handed over on
// standard output leaves it no terminal) and told of once the failure lines reach the
// session log; a file that cannot be used ends the door before anything was opened or
// written.
std::optional<host::DropFile> takeDropFile(const std::optional<host::Outcome<host::DropFile>>& loaded,
    const host::FailureLines& failures, pc::Machine& machine)
{
    if (!loaded)
        return std::nullopt;
    if (!loaded->ok()) {
        failures.report(loaded->failure().text);
        endSetUp(machine);
    }
    return loaded->value();
}

// The termination signals are held back from the first code of the door's own that runs:
// the loader calls the program's pre-initialisation functions before any library's
// start-up code and before the program's own constructors and main, so that a signal sent
// as the door starts waits for the handlers rather than killing it. Only the loader's own
// work before that (mapping and linking the libraries) leaves the signals' default action.
// Nothing here needs the C++ run time: these are system calls on a fixed set.
void holdSignalsFromTheStart(int, char**, char**)
{
    host::takeSignalsAtStart();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*holdSignalsAtPreinit)(int, char**, char**)
    = holdSignalsFromTheStart;

// A run step that returns leaves the session to be ended the orderly way.
[[noreturn]] void runProgram(const DoorProgram& program)
{
    console::initTextConsole();
    console::videoInit();
    serial::installPortDefaults();
    serial::installUartLayer();
    doorkit::initDoorKit();
    program.runStep();
    doorkit::endDoorSession();
    pc::dos().halt(0);
}

} // namespace

int runDoor(const DoorProgram& program, int argc, char** argv)
{
    host::setProgramName(program.name);
    if (!host::takeClosedStandardDescriptors())
        return hostSetupFailed;
    if (std::optional<int> answered = answerHelpOrVersion(program, argc, argv))
        return *answered;
    if (std::optional<int> checked = answerCheck(program, argc, argv))
        return *checked;
    host::FailureLines failures; // on standard error, and in the session log once it is open
    host::Environment environment = host::environmentMap(environ);
    auto standardOutput = isatty(STDOUT_FILENO) ? host::StandardOutput::terminal : host::StandardOutput::notTerminal;
    auto settingsRead = host::readSettings(environment, standardOutput);
    // The caller's lines are read before any line is written, since standard error may be
    // one of them (inetd's socket): the sysop's lines must not reach the caller.
    auto portsRead = host::readComPorts(
        environment, settingsRead.ok() ? settingsRead.value().bios.model : pc::BiosConfig {}.model);
    keepStandardErrorFromCaller(portsRead.ok() ? portsRead.value() : std::vector<host::ComSettings> {});
    auto optionsRead = readDoorOptions(argc, argv);
    if (!optionsRead.ok()) {
        failures.report(optionsRead.failure().text);
        return hostSetupFailed;
    }
    const DoorOptions& options = optionsRead.value();
    auto dropFileSettingsRead = host::readDropFileSettings(environment);
    if (!dropFileSettingsRead.ok()) {
        failures.reportEach(dropFileSettingsRead.failure().text);
        return hostSetupFailed;
    }
    const host::DropFileSettings& dropFileSettings = dropFileSettingsRead.value();
    auto requestMade = dropFileRequest(options, dropFileSettings, std::time(nullptr));
    if (!requestMade.ok()) {
        failures.report(requestMade.failure().text);
        return hostSetupFailed;
    }
    if (auto checked = checkHandOverOptions(options, requestMade.value().has_value()); !checked.ok()) {
        failures.report(checked.failure().text);
        return hostSetupFailed;
    }
    std::optional<host::Outcome<host::DropFile>> dropFileLoaded;
    if (requestMade.value())
        dropFileLoaded = host::loadDropFile(*requestMade.value());
    if (!settingsRead.ok()) {
        failures.reportEach(settingsRead.failure().text);
        return hostSetupFailed;
    }
    host::Settings settings = settingsRead.value();
    if (!portsRead.ok()) {
        failures.reportEach(portsRead.failure().text);
        return hostSetupFailed;
    }
    std::vector<host::ComSettings>& ports = portsRead.value();
    std::optional<doorkit::GivenSession> given;
    std::optional<host::Failure> handOverFailure; // told once the session log is open
    if (dropFileLoaded && dropFileLoaded->ok()) {
        given = givenSessionOf(dropFileLoaded->value(), options.local);
        auto taken
            = takeHandedOverLine(ports, *given, dropFileLoaded->value(), options, environment, settings.bios.model);
        if (!taken.ok())
            handOverFailure = taken.failure();
        keepStandardErrorFromCaller(ports);
    }
    // Before anything is opened, so that no file of the door's own takes a descriptor
    // number that a line names and the BBS left closed; said once the log is open.
    host::Outcome<void> linesChecked = host::checkLinesBeforeStart(ports);
    auto attachDirectory = host::attach::attachDirectoryOf(environment, geteuid());
    if (!attachDirectory.ok()) {
        failures.report(attachDirectory.failure().text);
        return hostSetupFailed;
    }
    // A caller on standard output leaves no terminal for the sysop's console.
    if (host::callerOnStandardOutput(ports) && settings.console == host::ConsoleKind::tty
        && !consoleChosen(environment))
        settings.console = host::ConsoleKind::none;

    host::SystemClock clock;
    pc::Machine machine(clock, machineConfigOf(settings, options));
    // Before the console, so that curses leaves these signals to it.
    host::TerminationSignals signals(machine);
    machine.attach(signals);
    bool programStarted = false;
    auto logOpened = openSessionLog(settings, machine, programStarted);
    if (!logOpened.ok()) {
        failures.report(logOpened.failure().text);
        return hostSetupFailed;
    }
    host::SessionLog* log = logOpened.value().get(); // none without TALVERIN_LOG
    failures.alsoInto(log);
    if (!linesChecked.ok()) {
        failures.reportEach(linesChecked.failure().text);
        if (log)
            machine.attach(*log);
        endSetUp(machine);
    }
    auto console = openConsole(settings, machine, failures);
    if (console.ok())
        machine.attach(*console.value());
    // After the console, so that its line at the end comes after the terminal is restored.
    if (log)
        machine.attach(*log);
    if (!console.ok()) {
        failures.report(console.failure().text);
        endSetUp(machine);
    }
    std::optional<host::DropFile> dropFile = takeDropFile(dropFileLoaded, failures, machine);
    if (handOverFailure) {
        failures.report(handOverFailure->text);
        endSetUp(machine);
    }
    takeCharset(ports, dropFile ? &*dropFile : nullptr, given ? given->comPortNumber : host::firstComNumber,
        dropFileSettings.charset);
    std::unique_ptr<host::ScreenDump> screenDump;
    if (!settings.screenDumpPath.empty()) {
        screenDump
            = std::make_unique<host::ScreenDump>(machine.memory(), machine.bios(), settings.screenDumpPath, failures);
        machine.attach(*screenDump);
    }
    // The control socket opens once the session has begun, when the node is known.
    std::unique_ptr<host::attach::AttachServer> attachServer;
    if (attachDirectory.value()) {
        attachServer = makeAttachServer(machine, *attachDirectory.value(), program.name, log, failures);
        machine.attach(*attachServer);
    }
    auto cards = host::ComCards::install(machine, ports, failures);
    if (!cards.ok()) {
        failures.report(cards.failure().text);
        endSetUp(machine);
    }
    pc::setCurrentMachine(&machine);
    if (given) {
        doorkit::giveSession(*given);
        // What the door did with a time it could not take as written.
        if (log && !dropFile->timeNote.empty())
            log->logNote(dropFile->path + " " + dropFile->timeNote);
    }
    programStarted = true;
    runProgram(program);
}

} // namespace doorhost
