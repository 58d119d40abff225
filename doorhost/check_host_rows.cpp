// The rows of --check for what the session uses of this machine: the caller's line, the
// session log, the control socket's directory and the sysop's terminal.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doorhost/check_rows.h"
#include "doorkit/kit_text.h"
#include "host/attach/control_socket.h"
#include "host/log/syslog_socket.h"
#include "host/settings/com_settings.h"
#include "host/sysop/terminal_description.h"

namespace doorhost {
namespace {

constexpr int firstComPort = 1;
constexpr int lastComPort = 8;

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

bool mayOpen(const std::string& path, int access)
{
    return faccessat(AT_FDCWD, path.c_str(), access, AT_EACCESS) == 0;
}

// Whether a listener could take the port now (a numeric address only; a name is left to
// the door's own look-up).
std::string listenTrouble(const host::ComSettings& card)
{
    std::string address = card.hostName.empty() ? "127.0.0.1" : card.hostName;
    sockaddr_in place {};
    place.sin_family = AF_INET;
    place.sin_port = htons(card.port);
    if (inet_pton(AF_INET, address.c_str(), &place.sin_addr) != 1)
        return {};
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return {};
    int yes = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    std::string trouble;
    if (bind(probe, reinterpret_cast<const sockaddr*>(&place), sizeof place) != 0)
        trouble = std::strerror(errno);
    close(probe);
    return trouble;
}

// The port settings of CONFIG.<node> against the card: a card elsewhere never answers.
void compareWithConfig(
    const doorkit::BbsConfigRecord& config, const host::ComSettings& card, const std::string& setting, DoorCheck& check)
{
    auto base = static_cast<unsigned>(doorkit::textToIntOrZero(config.portAddressText()));
    if (base != 0 && base != card.address.base)
        check.report(CheckVerdict::failure, setting,
            "the configuration puts COM" + std::to_string(card.comNumber) + " at " + hex(base) + "h and the card is at "
                + hex(card.address.base) + "h: the door would find no UART there");
    if (config.portIrq() != 0 && config.portIrq() != card.address.irq)
        check.report(CheckVerdict::warning, setting,
            "the configuration gives COM" + std::to_string(card.comNumber) + " IRQ " + std::to_string(config.portIrq())
                + " and the card raises IRQ " + std::to_string(card.address.irq)
                + ": the port's interrupt would never come (set irq=" + std::to_string(config.portIrq())
                + " on the card, or IRQ " + std::to_string(card.address.irq) + " in the configuration)");
}

void checkLogFile(const std::string& path, DoorCheck& check)
{
    struct stat entry { };
    if (::lstat(path.c_str(), &entry) == 0) {
        if (!S_ISREG(entry.st_mode))
            check.report(CheckVerdict::failure, "TALVERIN_LOG",
                path
                    + " is not a regular file: the door would not "
                      "start (exit code 125)");
        else if (!mayOpen(path, W_OK))
            check.report(CheckVerdict::failure, "TALVERIN_LOG",
                path + " cannot be written by this user: the door would not start (exit code 125)");
        else
            check.report(CheckVerdict::ok, "TALVERIN_LOG", "the session log is appended to " + path);
        return;
    }
    std::string directory = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    if (!mayOpen(directory, W_OK | X_OK))
        check.report(CheckVerdict::failure, "TALVERIN_LOG",
            path + " cannot be made: " + directory + " is closed to this user or missing (exit code 125)");
    else
        check.report(CheckVerdict::ok, "TALVERIN_LOG", "the session log " + path + " is made at the first session");
}

void checkTerminalDescription(const std::string& subject, int descriptor, DoorCheck& check)
{
    const char* type = std::getenv("TERM");
    auto description = host::chooseTerminalDescription(type != nullptr ? type : "",
        [descriptor](const std::string& name) { return host::installedDescriptionFit(name, descriptor); });
    if (!description.ok())
        check.report(CheckVerdict::failure, subject, description.failure().text);
    else if (!description.value().substituteNote.empty())
        check.report(CheckVerdict::warning, subject, description.value().substituteNote);
    else
        check.report(CheckVerdict::ok, subject, "drawn on this terminal as " + description.value().name);
}

} // namespace

void checkLineCard(const host::ComSettings& card, const std::string& setting, DoorCheck& check)
{
    std::string where = "COM" + std::to_string(card.comNumber) + " at " + hex(card.address.base) + "h, IRQ "
        + std::to_string(card.address.irq) + ": ";
    switch (card.line) {
    case host::LineKind::listen: {
        std::string place = (card.hostName.empty() ? std::string("127.0.0.1") : card.hostName) + ":"
            + (card.port == 0 ? std::string("any free port") : std::to_string(card.port));
        std::string trouble = listenTrouble(card);
        if (!trouble.empty())
            check.report(CheckVerdict::failure, setting, where + "cannot listen on " + place + ": " + trouble);
        else
            check.report(CheckVerdict::ok, setting, where + "would wait for its caller on " + place);
        return;
    }
    case host::LineKind::tcp:
        check.report(
            CheckVerdict::ok, setting, where + "would connect to " + card.hostName + ":" + std::to_string(card.port));
        return;
    case host::LineKind::unixSocket: {
        struct stat status { };
        if (stat(card.path.c_str(), &status) != 0)
            check.report(CheckVerdict::warning, setting,
                where + "would connect to " + card.path + ", which is not there now: the BBS must listen there");
        else if (!S_ISSOCK(status.st_mode))
            check.report(CheckVerdict::failure, setting, where + card.path + " is not a socket");
        else
            check.report(CheckVerdict::ok, setting, where + "would connect to the UNIX-domain socket " + card.path);
        return;
    }
    case host::LineKind::descriptor:
        if (fcntl(card.descriptor, F_GETFD) < 0)
            check.report(CheckVerdict::warning, setting,
                where + "the caller on descriptor " + std::to_string(card.descriptor)
                    + ", which is not open now: the BBS must hand it to the door");
        else
            check.report(
                CheckVerdict::ok, setting, where + "the caller on descriptor " + std::to_string(card.descriptor));
        return;
    case host::LineKind::stdio:
        check.report(CheckVerdict::ok, setting, where + "the caller on standard input and output");
        return;
    case host::LineKind::pty:
        check.report(CheckVerdict::ok, setting, where + "would wait for its caller on a new pseudo-terminal");
        return;
    case host::LineKind::serial:
        if (!mayOpen(card.path, R_OK | W_OK))
            check.report(CheckVerdict::failure, setting,
                where + card.path + " cannot be opened for reading and writing: " + std::strerror(errno));
        else
            check.report(CheckVerdict::ok, setting, where + "the serial port " + card.path);
        return;
    case host::LineKind::loop:
        check.report(CheckVerdict::warning, setting, where + "a loopback plug: no caller can reach the door");
        return;
    }
    check.report(CheckVerdict::ok, setting, where + "a line of its own");
}

void checkCallerLine(CheckSubjects& subjects, DoorCheck& check)
{
    if (!subjects.doorFile || !subjects.config)
        return;
    if (subjects.doorFile->flag(doorkit::DropFileFlag::localMode)) {
        check.report(CheckVerdict::ok, "line", "a local session (the door file says so): no port is opened");
        return;
    }
    int comPort = subjects.config->comPortNumber();
    if (comPort < firstComPort || comPort > lastComPort) {
        check.report(CheckVerdict::failure, "line",
            "the configuration names COM" + std::to_string(comPort)
                + " for this remote caller, and the ports are COM1 to COM8: the door would end with \"Failed to open "
                  "port\"");
        return;
    }
    std::string setting = "TALVERIN_COM" + std::to_string(comPort);
    for (const host::ComSettings& card : subjects.ports) {
        if (card.comNumber == comPort) {
            checkLineCard(card, setting, check);
            compareWithConfig(*subjects.config, card, setting, check);
            return;
        }
    }
    check.report(CheckVerdict::failure, setting,
        "not set, and the configuration names COM" + std::to_string(comPort)
            + " for this remote caller: the door would end with \"Failed to open port: 8906\" (set it to the "
              "caller's line, such as listen:2323,telnet)");
}

void checkSessionLog(CheckSubjects& subjects, DoorCheck& check)
{
    if (!subjects.settings)
        return;
    switch (subjects.settings->log) {
    case host::LogKind::unset:
        check.report(CheckVerdict::ok, "TALVERIN_LOG",
            "not set: no session log; the fatal lines go to standard error when no console is drawn");
        return;
    case host::LogKind::file:
        checkLogFile(subjects.settings->logPath, check);
        return;
    case host::LogKind::syslog: {
        int socket = host::connectSystemLog();
        if (socket < 0) {
            check.report(CheckVerdict::failure, "TALVERIN_LOG",
                std::string("syslog: nothing takes lines on ") + host::systemLogSocketPath + " (" + std::strerror(errno)
                    + "): the session log's lines would be lost");
            return;
        }
        close(socket);
        check.report(
            CheckVerdict::ok, "TALVERIN_LOG", std::string("the system log, through ") + host::systemLogSocketPath);
        return;
    }
    case host::LogKind::standardError:
        check.report(CheckVerdict::ok, "TALVERIN_LOG", "standard error");
        return;
    }
}

void checkAttachDirectory(CheckSubjects& subjects, DoorCheck& check)
{
    constexpr std::string_view subject = "TALVERIN_ATTACH";
    auto directory = host::attach::attachDirectoryOf(subjects.environment, geteuid());
    if (!directory.ok()) {
        check.report(CheckVerdict::failure, subject, directory.failure().text);
        return;
    }
    if (!directory.value()) {
        check.report(CheckVerdict::ok, subject, "off: the door makes no control socket for talverin-attach");
        return;
    }
    const std::string& path = *directory.value();
    struct stat status { };
    if (lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
        check.report(CheckVerdict::ok, subject, "the control socket's directory " + path + " will be made (mode 0700)");
        return;
    }
    if (auto usable = host::attach::checkAttachDirectory(path, host::attach::DirectoryUse::existing); !usable.ok()) {
        check.report(
            CheckVerdict::warning, subject, usable.failure().text + ": the door would run without a control socket");
        return;
    }
    check.report(CheckVerdict::ok, subject, "the control socket goes into " + path);
}

void checkSysopTerminal(CheckSubjects& subjects, DoorCheck& check)
{
    if (!subjects.settings)
        return;
    auto chosen = subjects.environment.find("TALVERIN_CONSOLE");
    bool named = chosen != subjects.environment.end() && !chosen->second.empty();
    switch (subjects.settings->console) {
    case host::ConsoleKind::none:
        check.report(CheckVerdict::ok, "TALVERIN_CONSOLE", "none: the sysop's screen is not drawn");
        return;
    case host::ConsoleKind::tty:
        if (!named && host::callerOnStandardOutput(subjects.ports)) {
            check.report(CheckVerdict::ok, "TALVERIN_CONSOLE", "none: the caller is on standard output");
            return;
        }
        checkTerminalDescription("TALVERIN_CONSOLE", STDOUT_FILENO, check);
        return;
    case host::ConsoleKind::device: {
        const std::string& device = subjects.settings->consoleDevice;
        int descriptor = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            check.report(CheckVerdict::failure, "TALVERIN_CONSOLE",
                device + " cannot be opened: " + std::strerror(errno) + " (exit code 125)");
            return;
        }
        if (!isatty(descriptor))
            check.report(CheckVerdict::failure, "TALVERIN_CONSOLE", device + " is not a terminal (exit code 125)");
        else
            checkTerminalDescription("TALVERIN_CONSOLE=" + device, descriptor, check);
        close(descriptor);
        return;
    }
    }
}

} // namespace doorhost
