/*
 * Reads three environment variables into DropFileSettings. An unset or empty variable leaves its
 * field at the default, and the two keyword variables are looked up in small tables. A bad word
 * does not stop the reading: the messages gather in one string, and settings are returned only if
 * it stays empty, so all mistakes show at once.
 */
#include "host/dropfile/drop_file_settings.h"

#include <array>

#include "host/settings/setting_words.h"

namespace host {

namespace {

constexpr std::string_view bbsdevVariable = "BBSDEV_DRP";
constexpr std::string_view timeUnitVariable = "TALVERIN_DROPFILE_TIME_UNIT";
constexpr std::string_view charsetVariable = "TALVERIN_CHARSET";

// automatic has no word here: it is what the field keeps when the variable is unset.
constexpr std::array<Keyword<MinutesLineUnit>, 2> timeUnitKeywords { {
    { "minutes", MinutesLineUnit::minutes },
    { "seconds", MinutesLineUnit::seconds },
} };

constexpr std::array<Keyword<DropFileCharset>, 2> charsetKeywords { {
    { "cp437", DropFileCharset::cp437 },
    { "utf8", DropFileCharset::utf8 },
} };

std::optional<std::string> valueOf(const Environment& environment, std::string_view name)
{
    auto found = environment.find(std::string(name));
    if (found == environment.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

} // namespace

Outcome<DropFileSettings> readDropFileSettings(const Environment& environment)
{
    DropFileSettings settings;
    std::string failures;
    // The line break goes before each message but the first, so two bad variables give two lines
    // and no empty one.
    auto reject = [&failures](std::string line) { failures += (failures.empty() ? "" : "\n") + line; };
    settings.bbsdevPath = valueOf(environment, bbsdevVariable);
    if (auto unit = valueOf(environment, timeUnitVariable)) {
        if (auto value = findKeyword(timeUnitKeywords, *unit))
            settings.minutesLineUnit = *value;
        else
            reject(std::string(timeUnitVariable) + "=" + quotedSettingValue(*unit)
                + " is not valid: use minutes or seconds");
    }
    if (auto charset = valueOf(environment, charsetVariable)) {
        if (auto value = findKeyword(charsetKeywords, *charset))
            settings.charset = *value;
        else
            reject(
                std::string(charsetVariable) + "=" + quotedSettingValue(*charset) + " is not valid: use cp437 or utf8");
    }
    if (!failures.empty())
        return Failure { failures };
    return settings;
}

} // namespace host
