/*
 * Knows the names of the settings, to tell a real one from a misspelt one and to suggest what was
 * meant. Both public functions search the list that settingNames() builds afresh from the single
 * names and the two families. The suggestion is the known name with the smallest edit distance,
 * except for numbered COM names, which get the whole range.
 */
#include "host/settings/setting_names.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

namespace host {
namespace {

// Every setting with a name of its own; the drives and the COM cards are families.
constexpr std::array<std::string_view, 8> singleSettings
    = { "CONSOLE", "SCREEN_DUMP", "VIDEO", "ROWS", "MACHINE", "HEAP", "LOG", "ATTACH" };
constexpr std::string_view comFamily = "COM";
constexpr std::string_view driveFamily = "DRIVE_";
constexpr char firstComDigit = '1';
constexpr char lastComDigit = '8';

std::vector<std::string> settingNames()
{
    std::vector<std::string> names;
    for (std::string_view single : singleSettings)
        names.push_back(std::string(settingPrefix) + std::string(single));
    for (char digit = firstComDigit; digit <= lastComDigit; ++digit)
        names.push_back(std::string(settingPrefix) + std::string(comFamily) + digit);
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        names.push_back(std::string(settingPrefix) + std::string(driveFamily) + letter);
    return names;
}

// The edits (a letter put in, taken out or changed) that make one name the other.
std::size_t editDistance(std::string_view from, std::string_view to)
{
    // One row stands in for the whole table. Before round i, row[j] is the cost of turning the
    // first i - 1 letters of from into the first j of to; the first row is 0, 1, 2 and so on, all
    // insertions.
    std::vector<std::size_t> row(to.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            // Saved before it is overwritten, as the next column needs it as its diagonal. Two
            // swapped letters cost two edits: LGO to LOG gives 2.
            std::size_t above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[to.size()];
}

bool isComFamilyName(std::string_view name)
{
    std::string prefix = std::string(settingPrefix) + std::string(comFamily);
    // The size test is needed because all_of is true for an empty rest, which would let the bare
    // prefix pass.
    return name.starts_with(prefix) && name.size() > prefix.size()
        && std::ranges::all_of(name.substr(prefix.size()), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool isSettingName(std::string_view name)
{
    std::vector<std::string> names = settingNames();
    return std::ranges::find(names, name) != names.end();
}

std::string nearestSettingName(std::string_view name)
{
    // COM9 is one edit from each of COM1 to COM8, so the search would name COM1 merely for
    // standing first.
    if (isComFamilyName(name))
        return std::string(settingPrefix) + std::string(comFamily) + firstComDigit + " to " + std::string(settingPrefix)
            + std::string(comFamily) + lastComDigit;
    std::vector<std::string> names = settingNames();
    // The list is not empty, so there is a result to dereference. There is no limit on the
    // distance, and a tie goes to the earlier name.
    return *std::ranges::min_element(names, {}, [name](const std::string& known) { return editDistance(name, known); });
}

} // namespace host
