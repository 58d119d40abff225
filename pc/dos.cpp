#include "pc/dos.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include "pc/machine.h"
#include "pc/registers.h"

namespace pc {

namespace {

constexpr std::uint8_t videoInterrupt = 0x10;
constexpr std::uint8_t teletypeOutput = 0x0E;
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char environmentSeparator = '=';
constexpr std::string_view lineEnd = "\r\n";

struct RuntimeErrorDescription {
    int number;
    std::string_view text;
};

constexpr RuntimeErrorDescription runtimeErrorDescriptions[] = {
    { dosError::fileNotFound, "file not found" },
    { dosError::pathNotFound, "path not found" },
    { dosError::tooManyOpenFiles, "too many open files" },
    { dosError::accessDenied, "file access denied" },
    { dosError::invalidHandle, "invalid file handle" },
    { dosError::invalidAccessCode, "invalid file access code" },
    { dosError::writeFault, "write fault" },
    { dosError::sharingViolation, "file sharing violation" },
    { dosError::diskFull, "disk full" },
    { runtimeError::diskReadError, "disk read error" },
    { runtimeError::diskWriteError, "disk write error" },
    { runtimeError::fileNotAssigned, "file not assigned" },
    { runtimeError::fileNotOpen, "file not open" },
    { runtimeError::fileNotOpenForInput, "file not open for input" },
    { runtimeError::fileNotOpenForOutput, "file not open for output" },
    { runtimeError::heapOverflow, "heap overflow" },
    { runtimeError::invalidPointer, "invalid pointer operation" },
};

std::string reportLine(int errorNumber)
{
    std::string line = "Run-time error " + std::to_string(errorNumber);
    for (const RuntimeErrorDescription& description : runtimeErrorDescriptions) {
        if (description.number == errorNumber)
            return line + ": " + std::string(description.text);
    }
    return line;
}

} // namespace

Dos::Dos(Machine& machine, DosConfig config)
    : m_machine(machine)
    , m_config(std::move(config))
{
}

Dos::~Dos()
{
    for (const auto& [handle, descriptor] : m_handles)
        ::close(descriptor);
    discardReplacements();
}

int Dos::paramCount() const
{
    return static_cast<int>(m_config.arguments.size());
}

base::ShortString Dos::paramStr(int index) const
{
    if (index == 0)
        return base::ShortString(m_config.programPath);
    if (index < 0 || index > paramCount())
        return {};
    return base::ShortString(m_config.arguments[static_cast<std::size_t>(index - 1)]);
}

DosDate Dos::date() const
{
    using namespace std::chrono;
    const DosDate& start = m_config.startDate;
    auto daysRun = duration_cast<days>(m_machine.bios().timer().sinceFirstMidnight());
    year_month_day today { sys_days(year_month_day(year(start.year), month(start.month), day(start.day))) + daysRun };
    return { static_cast<std::uint16_t>(static_cast<int>(today.year())),
        static_cast<std::uint8_t>(static_cast<unsigned>(today.month())),
        static_cast<std::uint8_t>(static_cast<unsigned>(today.day())) };
}

base::ShortString Dos::getEnv(std::string_view name) const
{
    for (std::string_view entry : m_config.environment) {
        std::size_t separator = entry.find(environmentSeparator);
        if (separator != std::string_view::npos && entry.substr(0, separator) == name)
            return base::ShortString(entry.substr(separator + 1));
    }
    return {};
}

void Dos::writeStandardError(std::string_view line)
{
    m_machine.logFatalLine(line);
}

void Dos::writeDoorLog(std::string_view line)
{
    m_machine.logDoorLine(line);
}

void Dos::halt(int exitCode)
{
    m_halting = true;
    m_exitCode = exitCode;
    runExitChain();
    m_machine.end(m_exitCode);
}

void Dos::haltOnBreak(int exitCode)
{
    m_terminationType = TerminationType::breakRequest;
    halt(exitCode);
}

void Dos::runtimeError(int errorNumber)
{
    m_terminationType = TerminationType::runtimeError;
    std::string line = reportLine(errorNumber);
    showReportLine(line);
    m_machine.logFatalLine(logReportLine(line, errorNumber));
    halt(errorNumber);
}

// Each handler is taken out of the chain before it runs, so a handler that ends the
// program itself (a run-time error inside it) re-enters halt, which goes on with the
// handlers after it and never calls the same one twice.
void Dos::runExitChain()
{
    while (ExitProc proc = m_exitProc) {
        m_exitProc = nullptr;
        proc();
    }
}

void Dos::showReportLine(std::string_view line)
{
    if (m_standardOutput) {
        m_standardOutput(line);
        m_standardOutput(lineEnd);
        return;
    }
    auto teletype = [this](char c) {
        Registers regs;
        regs.setAh(teletypeOutput);
        regs.setAl(static_cast<std::uint8_t>(c));
        m_machine.softwareInterrupt(videoInterrupt, regs);
    };
    for (char c : line)
        teletype(c);
    teletype(carriageReturn);
    teletype(lineFeed);
}

} // namespace pc
