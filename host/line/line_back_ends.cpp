/*
 * Finds a line back end by keyword or by kind in one constant table, and holds the argument checks
 * that the back ends share. The table stores pointers to rows defined elsewhere, so a lookup
 * returns the row itself and not a copy. Both searches run in table order and return nullptr when
 * no row matches, which callers must check before they use the result.
 */
#include "host/line/line_back_end.h"

#include <array>
#include <charconv>

namespace host {

// Each defined in its back end's own file.
extern const LineBackEnd listenBackEnd;
extern const LineBackEnd tcpBackEnd;
extern const LineBackEnd unixBackEnd;
extern const LineBackEnd fdBackEnd;
extern const LineBackEnd stdioBackEnd;
extern const LineBackEnd ptyBackEnd;
extern const LineBackEnd serialBackEnd;
extern const LineBackEnd loopBackEnd;

namespace {

// In the order the usage names them.
const std::array<const LineBackEnd*, 8> lineBackEnds { {
    &listenBackEnd,
    &tcpBackEnd,
    &unixBackEnd,
    &fdBackEnd,
    &stdioBackEnd,
    &ptyBackEnd,
    &serialBackEnd,
    &loopBackEnd,
} };

} // namespace

const LineBackEnd* findLineBackEnd(std::string_view keyword)
{
    for (const LineBackEnd* backEnd : lineBackEnds) {
        if (backEnd->keyword == keyword)
            return backEnd;
    }
    return nullptr;
}

const LineBackEnd* findLineBackEnd(LineKind kind)
{
    for (const LineBackEnd* backEnd : lineBackEnds) {
        if (backEnd->kind == kind)
            return backEnd;
    }
    return nullptr;
}

std::string lineBackEndForms()
{
    std::string forms;
    for (std::size_t i = 0; i < lineBackEnds.size(); ++i) {
        // With 8 rows, the first gets no separator, rows 1 to 6 get a comma and row 7 gets " or ".
        if (i > 0)
            forms += i + 1 == lineBackEnds.size() ? " or " : ", ";
        forms += lineBackEnds[i]->form;
    }
    return forms;
}

std::optional<unsigned> parseWholeNumber(std::string_view text, int base)
{
    unsigned number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // from_chars stops at the first character that is no digit, so "23x" reads as 23 without an
    // error and only the end check refuses it. A number too large for unsigned sets the error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

Outcome<void> takeNoArgument(std::string_view keyword, std::optional<std::string_view> argument)
{
    // An argument that is present but empty is refused as well, since only the optional is tested.
    if (argument)
        return Failure { std::string(keyword) + " takes nothing after it but options after commas" };
    return {};
}

} // namespace host
