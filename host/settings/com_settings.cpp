#include "host/settings/com_settings.h"

#include "host/settings/setting_words.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <unistd.h>

namespace host {
namespace {

constexpr std::string_view comVariablePrefix = "TALVERIN_COM";

constexpr int decimalBase = 10;
constexpr int hexBase = 16;
constexpr char hexDigits[] = "0123456789ABCDEF";

constexpr std::array<ComAddress, lastComNumber> atComAddresses { {
    { 0x3F8, 4 },
    { 0x2F8, 3 },
    { 0x3E8, 4 },
    { 0x2E8, 3 },
    { 0x4220, 3 },
    { 0x4228, 3 },
    { 0x5220, 3 },
    { 0x5228, 3 },
} };
// A PS/2 puts its third and fourth serial ports where an AT has none.
constexpr int ps2FirstMovedPort = 3;
constexpr std::array<ComAddress, 2> ps2MovedAddresses { { { 0x3220, 3 }, { 0x3228, 3 } } };

// A UART decodes eight port addresses, so its base is a multiple of eight, above the
// ports of the system board.
constexpr unsigned lowestBase = 0x100;
constexpr unsigned highestBase = 0xFFF8;
constexpr unsigned highestIrq = 15;

constexpr std::string_view optionUsage = "use uart=, base=, irq=, telnet, utf8 or pace";

constexpr std::array<Keyword<pc::UartModel>, 4> uartKeywords { {
    { "8250b", pc::UartModel::uart8250B },
    { "16450", pc::UartModel::uart16450 },
    { "16550", pc::UartModel::uart16550 },
    { "16550a", pc::UartModel::uart16550A },
} };

// Hexadecimal as the PC's documentation writes it: 2F8, 2F8h or 0x2F8.
std::optional<unsigned> parseHex(std::string_view text)
{
    if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H'))
        text.remove_suffix(1);
    else if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    return parseWholeNumber(text, hexBase);
}

std::vector<std::string_view> splitFields(std::string_view value)
{
    std::vector<std::string_view> fields;
    for (;;) {
        std::size_t comma = value.find(',');
        fields.push_back(value.substr(0, comma));
        if (comma == std::string_view::npos)
            return fields;
        value.remove_prefix(comma + 1);
    }
}

std::string hexText(unsigned number)
{
    std::string text;
    do {
        text.insert(text.begin(), hexDigits[number % hexBase]);
        number /= hexBase;
    } while (number != 0);
    return text + "h";
}

// Reads one value; the first fault found is its error.
class ComValueReader {
public:
    ComValueReader(int comNumber, pc::MachineModel model)
    {
        m_settings.comNumber = comNumber;
        m_settings.address = standardComAddress(comNumber, model);
    }

    Outcome<void> read(std::string_view value)
    {
        std::vector<std::string_view> fields = splitFields(value);
        if (auto done = readBackEnd(fields.front()); !done.ok())
            return done;
        std::set<std::string> seen;
        for (std::size_t i = 1; i < fields.size(); ++i) {
            if (auto done = readOption(fields[i], seen); !done.ok())
                return done;
        }
        if (m_settings.line == LineKind::loop && (m_settings.options.telnet || m_settings.options.utf8))
            return Failure { "telnet and utf8 do not apply to a loopback plug" };
        return {};
    }

    const ComSettings& settings() const { return m_settings; }

private:
    Outcome<void> readBackEnd(std::string_view field)
    {
        std::size_t colon = field.find(':');
        const LineBackEnd* backEnd = findLineBackEnd(lowerCased(field.substr(0, colon)));
        if (backEnd == nullptr)
            return Failure { "use " + lineBackEndForms() + ", then options after commas" };
        m_settings.line = backEnd->kind;
        std::optional<std::string_view> argument;
        if (colon != std::string_view::npos)
            argument = field.substr(colon + 1);
        return backEnd->readArgument(argument, m_settings);
    }

    Outcome<void> readOption(std::string_view field, std::set<std::string>& seen)
    {
        std::size_t equals = field.find('=');
        std::string name = lowerCased(field.substr(0, equals));
        if (!seen.insert(name).second)
            return Failure { "the option " + quotedSettingValue(name) + " is given twice" };
        if (equals == std::string_view::npos)
            return readFlag(name);
        std::string_view text = field.substr(equals + 1);
        if (name == "uart")
            return readUart(text);
        if (name == "base")
            return readBase(text);
        if (name == "irq")
            return readIrq(text);
        return Failure { "the option " + quotedSettingValue(field) + " is not known: " + std::string(optionUsage) };
    }

    Outcome<void> readFlag(const std::string& name)
    {
        if (name == "telnet")
            m_settings.options.telnet = true;
        else if (name == "utf8")
            m_settings.options.utf8 = true;
        else if (name == "pace")
            m_settings.options.pace = true;
        else
            return Failure { "the option " + quotedSettingValue(name) + " is not known: " + std::string(optionUsage) };
        return {};
    }

    Outcome<void> readUart(std::string_view text)
    {
        if (auto model = findKeyword(uartKeywords, text)) {
            m_settings.uart = *model;
            return {};
        }
        return Failure { "uart= takes 8250B, 16450, 16550 or 16550A" };
    }

    Outcome<void> readBase(std::string_view text)
    {
        auto base = parseHex(text);
        if (!base || *base < lowestBase || *base > highestBase || *base % pc::uartPortCount != 0)
            return Failure {
                "base= takes a hexadecimal I/O address from 100 to FFF8 that is a multiple of 8, such as base=2F8"
            };
        m_settings.address.base = static_cast<std::uint16_t>(*base);
        return {};
    }

    Outcome<void> readIrq(std::string_view text)
    {
        auto irq = parseWholeNumber(text, decimalBase);
        if (!irq || *irq > highestIrq)
            return Failure { "irq= takes a number from 0 to 15" };
        m_settings.address.irq = static_cast<std::uint8_t>(*irq);
        return {};
    }

    ComSettings m_settings;
};

std::string variableName(int comNumber)
{
    return std::string(comVariablePrefix) + std::to_string(comNumber);
}

bool portsOverlap(const ComSettings& first, const ComSettings& second)
{
    unsigned a = first.address.base;
    unsigned b = second.address.base;
    return a < b + pc::uartPortCount && b < a + pc::uartPortCount;
}

// The host side that two cards cannot share: stdin and stdout, or one descriptor.
std::optional<std::string> sharedHostSide(const ComSettings& first, const ComSettings& second)
{
    if (first.line == LineKind::stdio && second.line == LineKind::stdio)
        return "stdio";
    if (first.line == LineKind::descriptor && second.line == LineKind::descriptor
        && first.descriptor == second.descriptor)
        return "fd:" + std::to_string(first.descriptor);
    return std::nullopt;
}

void findClashes(const std::vector<ComSettings>& ports, std::vector<std::string>& errors)
{
    for (std::size_t i = 0; i < ports.size(); ++i) {
        for (std::size_t j = i + 1; j < ports.size(); ++j) {
            std::string both = variableName(ports[i].comNumber) + " and " + variableName(ports[j].comNumber);
            if (portsOverlap(ports[i], ports[j]))
                errors.push_back(both + " both use the I/O ports at " + hexText(ports[j].address.base)
                    + ": give one of them another base=");
            if (auto side = sharedHostSide(ports[i], ports[j]))
                errors.push_back(both + " both use " + *side);
        }
    }
}

} // namespace

ComAddress standardComAddress(int comNumber, pc::MachineModel model)
{
    int index = std::clamp(comNumber, firstComNumber, lastComNumber) - firstComNumber;
    int movedIndex = comNumber - ps2FirstMovedPort;
    if (model == pc::MachineModel::ps2 && movedIndex >= 0 && movedIndex < static_cast<int>(ps2MovedAddresses.size()))
        return ps2MovedAddresses[static_cast<std::size_t>(movedIndex)];
    return atComAddresses[static_cast<std::size_t>(index)];
}

Outcome<ComSettings> readComSettings(int comNumber, std::string_view value, pc::MachineModel model)
{
    ComValueReader reader(comNumber, model);
    if (auto read = reader.read(value); !read.ok()) {
        return Failure { variableName(comNumber) + "=" + quotedSettingValue(value)
            + " is not valid: " + read.failure().text };
    }
    return reader.settings();
}

Outcome<std::vector<ComSettings>> readComPorts(const Environment& environment, pc::MachineModel model)
{
    std::vector<ComSettings> ports;
    std::vector<std::string> errors;
    for (int comNumber = firstComNumber; comNumber <= lastComNumber; ++comNumber) {
        auto found = environment.find(variableName(comNumber));
        if (found == environment.end() || found->second.empty())
            continue;
        auto outcome = readComSettings(comNumber, found->second, model);
        if (outcome.ok())
            ports.push_back(outcome.value());
        else
            errors.push_back(outcome.failure().text);
    }
    findClashes(ports, errors);
    if (errors.empty())
        return ports;
    std::string text;
    for (const std::string& line : errors)
        text += (text.empty() ? "" : "\n") + line;
    return Failure { text };
}

bool callerOnStandardOutput(const std::vector<ComSettings>& ports)
{
    for (const ComSettings& port : ports) {
        if (port.line == LineKind::stdio || (port.line == LineKind::descriptor && port.descriptor == STDOUT_FILENO))
            return true;
    }
    return false;
}

} // namespace host
