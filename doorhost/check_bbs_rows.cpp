// The rows of --check for the settings and the BBS's files, in the order start-up reads them.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doorhost/check_rows.h"
#include "doorkit/door_files.h"
#include "doorkit/door_session.h"
#include "host/settings/com_settings.h"
#include "host/settings/setting_names.h"

namespace doorhost {
namespace {

// SYSTEM as start-up keeps it: at most 80 characters, with a backslash at its end.
constexpr std::size_t bbsDirectoryMaxLength = 80;

void reportEachLine(DoorCheck& check, std::string_view lines)
{
    while (!lines.empty()) {
        std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        // Each line begins with the variable it is about.
        std::size_t nameEnd = line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
        std::string_view name = line.substr(0, nameEnd);
        check.report(CheckVerdict::failure, name.empty() ? "settings" : name, line);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
}

// The names that start-up forms come from the session it fills: the same state here.
void fillSessionNames(const CheckSubjects& subjects)
{
    doorkit::DoorSession& session = doorkit::doorSession();
    session.nodeNumber = static_cast<std::uint8_t>(subjects.node.value_or(0));
    session.bbsDirectory = base::ShortString(subjects.system.value_or(""));
    if (subjects.config)
        session.config = *subjects.config;
    if (subjects.doorFile)
        session.dropFile = *subjects.doorFile;
}

template<typename Record> std::optional<Record> readRecord(const std::string& hostPath)
{
    Record record;
    std::ifstream file(hostPath, std::ios::binary);
    file.read(reinterpret_cast<char*>(record.bytes.data()), static_cast<std::streamsize>(record.bytes.size()));
    if (!file || file.gcount() != static_cast<std::streamsize>(record.bytes.size()))
        return std::nullopt;
    return record;
}

// A running door holds its door file under an exclusive lock until it is written back.
bool heldByAnotherDoor(const std::string& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool held = ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

bool isDirectory(const std::string& path)
{
    struct stat entry { };
    return !path.empty() && ::stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

} // namespace

void checkSettings(CheckSubjects& subjects, DoorCheck& check)
{
    auto standardOutput = isatty(STDOUT_FILENO) ? host::StandardOutput::terminal : host::StandardOutput::notTerminal;
    auto settings = host::readSettings(subjects.environment, standardOutput);
    if (!settings.ok()) {
        reportEachLine(check, settings.failure().text);
        return;
    }
    subjects.settings = settings.value();
    for (const auto& [letter, directory] : subjects.settings->drives) {
        std::string name = "TALVERIN_DRIVE_" + std::string(1, letter);
        if (isDirectory(directory))
            check.report(CheckVerdict::ok, name, std::string(1, letter) + ": is " + directory);
        else
            check.report(CheckVerdict::failure, name,
                directory + " is no directory: every path on " + letter + ": would give DOS error 3");
    }
    auto ports = host::readComPorts(subjects.environment, subjects.settings->bios.model);
    if (!ports.ok())
        reportEachLine(check, ports.failure().text);
    else
        subjects.ports = ports.value();
}

void checkVariableNames(CheckSubjects& subjects, DoorCheck& check)
{
    for (const auto& [name, value] : subjects.environment) {
        if (!name.starts_with(host::settingPrefix) || host::isSettingName(name) || name.starts_with("TALVERIN_DRIVE_"))
            continue;
        check.report(CheckVerdict::warning, name,
            "no such setting, so the door ignores it; did you mean " + host::nearestSettingName(name) + "?");
    }
}

void checkSystem(CheckSubjects& subjects, DoorCheck& check)
{
    auto found = subjects.environment.find("SYSTEM");
    if (found == subjects.environment.end() || found->second.empty()) {
        check.report(CheckVerdict::failure, "SYSTEM", "not set: the door would stop at once, asking for it");
        return;
    }
    std::string system = found->second;
    if (system.size() > bbsDirectoryMaxLength) {
        check.report(CheckVerdict::failure, "SYSTEM", "longer than 80 characters, the most a BBS path may have");
        return;
    }
    std::string directory = check.hostPathOf(system);
    if (!isDirectory(directory)) {
        check.report(CheckVerdict::failure, "SYSTEM", system + " is no directory here");
        return;
    }
    if (system.back() != '\\' && system.size() < bbsDirectoryMaxLength)
        system += '\\';
    subjects.system = system;
    check.report(
        CheckVerdict::ok, "SYSTEM", found->second == directory ? directory : found->second + " is " + directory);
}

void checkConfigFile(CheckSubjects& subjects, DoorCheck& check)
{
    if (!subjects.node || !subjects.system)
        return;
    fillSessionNames(subjects);
    base::ShortString name = doorkit::configFileName();
    // Other nodes read it at the same time; the door opens it for reading and writing.
    if (!checkExpectedFile(check,
            { name.view(), "the node's configuration", FileUse::readAndWrite, doorkit::BbsConfigRecord::sizeBytes }))
        return;
    subjects.config = readRecord<doorkit::BbsConfigRecord>(check.hostPathOf(name.view()));
}

void checkDoorFile(CheckSubjects& subjects, DoorCheck& check)
{
    if (!subjects.config)
        return;
    fillSessionNames(subjects);
    base::ShortString name = doorkit::doorFileName();
    if (!checkExpectedFile(check,
            { name.view(), "the door file (the caller)", FileUse::readAndWrite, doorkit::DropFileRecord::sizeBytes }))
        return;
    std::string path = check.hostPathOf(name.view());
    if (heldByAnotherDoor(path))
        check.report(CheckVerdict::failure, path,
            "another door holds the door file now: a door started on this node would be refused (exit code 32)");
    subjects.doorFile = readRecord<doorkit::DropFileRecord>(path);
}

void checkCaptureFile(CheckSubjects& subjects, DoorCheck& check)
{
    if (!subjects.doorFile)
        return;
    fillSessionNames(subjects);
    if (!doorkit::doorSession().captureOn()) {
        check.report(CheckVerdict::ok, "capture", "off in the door file");
        return;
    }
    base::ShortString name = doorkit::captureFileName();
    std::string path = check.hostPathOf(name.view());
    struct stat entry { };
    if (!path.empty() && ::stat(path.c_str(), &entry) == 0) {
        checkExpectedFile(check, { name.view(), "the capture file, appended to", FileUse::readAndWrite, 0 });
        return;
    }
    std::string directory = path.empty() ? std::string() : path.substr(0, path.rfind('/'));
    if (directory.empty() || !isDirectory(directory))
        check.report(CheckVerdict::failure, path.empty() ? std::string(name.view()) : path,
            "the capture file's directory is not there: the door would end with run-time error 3");
    else if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        check.report(CheckVerdict::failure, path,
            "the capture file cannot be made: its directory is closed to "
            "this user (run-time error 5)");
    else
        check.report(CheckVerdict::ok, path, "the capture file, made when the session starts");
}

} // namespace doorhost
