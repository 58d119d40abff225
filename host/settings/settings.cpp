#include "host/settings/settings.h"

#include "host/settings/setting_words.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace host {
namespace {

constexpr std::string_view drivePrefix = "TALVERIN_DRIVE_";
constexpr std::string_view consoleVariable = "TALVERIN_CONSOLE";
constexpr std::string_view screenDumpVariable = "TALVERIN_SCREEN_DUMP";
constexpr std::string_view videoVariable = "TALVERIN_VIDEO";
constexpr std::string_view rowsVariable = "TALVERIN_ROWS";
constexpr std::string_view machineVariable = "TALVERIN_MACHINE";
constexpr std::string_view heapVariable = "TALVERIN_HEAP";
constexpr std::string_view logVariable = "TALVERIN_LOG";

constexpr std::array<Keyword<pc::VideoAdapter>, 5> videoKeywords { {
    { "vga", pc::VideoAdapter::vga },
    { "mcga", pc::VideoAdapter::mcga },
    { "ega", pc::VideoAdapter::ega },
    { "cga", pc::VideoAdapter::cga },
    { "mda", pc::VideoAdapter::mda },
} };

constexpr std::array<Keyword<pc::MachineModel>, 2> machineKeywords { {
    { "at", pc::MachineModel::at },
    { "ps2", pc::MachineModel::ps2 },
} };

constexpr std::array<Keyword<LogKind>, 2> logKeywords { {
    { "syslog", LogKind::syslog },
    { "stderr", LogKind::standardError },
} };

constexpr std::array<Keyword<ConsoleKind>, 2> consoleKeywords { {
    { "tty", ConsoleKind::tty },
    { "none", ConsoleKind::none },
} };

class SettingsReader {
public:
    explicit SettingsReader(const Environment& environment)
        : m_environment(environment)
    {
    }

    std::optional<std::string_view> value(std::string_view name) const
    {
        auto found = m_environment.find(std::string(name));
        if (found == m_environment.end() || found->second.empty())
            return std::nullopt;
        return found->second;
    }

    void reject(std::string line) { m_errors.push_back(std::move(line)); }
    bool failed() const { return !m_errors.empty(); }

    std::string errorText() const
    {
        std::string text;
        for (const std::string& line : m_errors) {
            if (!text.empty())
                text += '\n';
            text += line;
        }
        return text;
    }

    const Environment& environment() const { return m_environment; }

private:
    const Environment& m_environment;
    std::vector<std::string> m_errors;
};

std::string invalidValue(std::string_view name, std::string_view value, std::string_view accepted)
{
    return std::string(name) + "=" + quotedSettingValue(value) + " is not valid: use " + std::string(accepted);
}

// Decimal digits only: no sign, no blanks, no suffix.
std::optional<unsigned long long> parseCount(std::string_view text)
{
    unsigned long long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

template<typename Value, std::size_t count>
void readKeyword(SettingsReader& reader, std::string_view name, const std::array<Keyword<Value>, count>& keywords,
    std::string_view accepted, Value& setting)
{
    auto text = reader.value(name);
    if (!text)
        return;
    if (auto value = findKeyword(keywords, *text))
        setting = *value;
    else
        reader.reject(invalidValue(name, *text, accepted));
}

// A keyword, or else an absolute path, which stands for `pathKind`. A relative path would
// depend on the directory the BBS starts the door in.
template<typename Value, std::size_t count>
void readKeywordOrPath(SettingsReader& reader, std::string_view name, const std::array<Keyword<Value>, count>& keywords,
    Value pathKind, std::string_view accepted, Value& setting, std::string& path)
{
    auto text = reader.value(name);
    if (!text)
        return;
    if (auto value = findKeyword(keywords, *text)) {
        setting = *value;
    } else if (text->starts_with('/')) {
        setting = pathKind;
        path = std::string(*text);
    } else {
        reader.reject(invalidValue(name, *text, accepted));
    }
}

template<typename Number>
void readCount(SettingsReader& reader, std::string_view name, unsigned long long minimum, unsigned long long maximum,
    std::string_view unit, Number& setting)
{
    auto text = reader.value(name);
    if (!text)
        return;
    auto number = parseCount(*text);
    if (number && *number >= minimum && *number <= maximum) {
        setting = static_cast<Number>(*number);
        return;
    }
    std::string accepted
        = "a number of " + std::string(unit) + " from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    reader.reject(invalidValue(name, *text, accepted));
}

void readDrives(SettingsReader& reader, pc::DriveMap& drives)
{
    for (const auto& [name, directory] : reader.environment()) {
        if (!name.starts_with(drivePrefix) || directory.empty())
            continue;
        std::string_view letter = std::string_view(name).substr(drivePrefix.size());
        if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z')
            drives[letter[0]] = directory;
        else
            reader.reject(
                quotedSettingValue(name) + " is not a drive setting: use TALVERIN_DRIVE_A to TALVERIN_DRIVE_Z");
    }
}

void readConsole(SettingsReader& reader, StandardOutput standardOutput, Settings& settings)
{
    settings.console = standardOutput == StandardOutput::terminal ? ConsoleKind::tty : ConsoleKind::none;
    readKeywordOrPath(reader, consoleVariable, consoleKeywords, ConsoleKind::device,
        "tty, none or the absolute path of a terminal device", settings.console, settings.consoleDevice);
}

void readLog(SettingsReader& reader, Settings& settings)
{
    readKeywordOrPath(reader, logVariable, logKeywords, LogKind::file,
        "syslog, stderr or the absolute path of a log file", settings.log, settings.logPath);
}

bool alwaysTwentyFiveRows(pc::VideoAdapter adapter)
{
    return adapter == pc::VideoAdapter::cga || adapter == pc::VideoAdapter::mda;
}

void readScreen(SettingsReader& reader, pc::BiosConfig& bios)
{
    readKeyword(reader, videoVariable, videoKeywords, "vga, mcga, ega, cga or mda", bios.video);
    readCount(reader, rowsVariable, minimumScreenRows, maximumScreenRows, "text rows", bios.screenRows);
    auto rowsText = reader.value(rowsVariable);
    if (rowsText && alwaysTwentyFiveRows(bios.video) && bios.screenRows != defaultScreenRows) {
        reader.reject(std::string(rowsVariable) + "=" + quotedSettingValue(*rowsText) + " is not valid with "
            + std::string(videoVariable) + "=" + quotedSettingValue(*reader.value(videoVariable))
            + ": a CGA or MDA screen has 25 rows");
    }
}

} // namespace

Outcome<Settings> readSettings(const Environment& environment, StandardOutput standardOutput)
{
    SettingsReader reader(environment);
    Settings settings;
    readDrives(reader, settings.drives);
    readConsole(reader, standardOutput, settings);
    if (auto path = reader.value(screenDumpVariable))
        settings.screenDumpPath = std::string(*path);
    readLog(reader, settings);
    readScreen(reader, settings.bios);
    readKeyword(reader, machineVariable, machineKeywords, "at or ps2", settings.bios.model);
    readCount(reader, heapVariable, minimumHeapBytes, maximumHeapBytes, "bytes", settings.heapBytes);
    if (reader.failed())
        return Failure { reader.errorText() };
    return settings;
}

} // namespace host
