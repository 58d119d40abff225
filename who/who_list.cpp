/*
 * Renders a node report as text, JSON or HTML. The plain and HTML lists share linePieces, which
 * alone holds the line's layout, while JSON takes the fields straight from the nodes. Texts stay
 * in CP437 while they are cut and padded, then turn into UTF-8, and only then are escaped.
 * colourOfSettingLine works apart from the lists and supplies the attributes that htmlList is
 * given.
 */
#include "who/who_list.h"

#include <array>
#include <cstdio>
#include <vector>

#include "host/cp437.h"

namespace who {

namespace {

inline constexpr std::size_t nameWidth = 15;
inline constexpr std::size_t activityWidth = 30;
inline constexpr std::size_t codeLength = 4;
inline constexpr char colourCodeMark = '@';
inline constexpr char colourCodeLetter = 'X';

// Cut and padded to its field, as the lister shows it.
std::string field(const std::string& text, std::size_t width)
{
    // Cutting first keeps the padding count from going below zero: "Bob" in 15 columns gets 12
    // spaces. The text must still be CP437, one byte a column; in UTF-8 the cut could split a
    // character.
    std::string shown = text.substr(0, width);
    return shown + std::string(width - shown.size(), ' ');
}

// At least two digits: 7 gives "07", while 12 and 123 stand as they are.
std::string numberText(int number)
{
    std::string text = std::to_string(number);
    return text.size() == 1 ? "0" + text : text;
}

// A piece of the line and the colour it shows in.
struct Piece {
    std::string cp437;
    std::uint8_t attribute;
};

// Joined in order, the pieces make the whole line, spaces included, so a change here shows in both
// the plain and the HTML list.
std::vector<Piece> linePieces(const nodes::NodeStatus& node, const LineColours& c)
{
    return {
        { " Node ", c.label },
        { "[", c.bracket },
        { numberText(node.number), c.number },
        { "] - ", c.bracket },
        { "Name ", c.label },
        { "[", c.bracket },
        { field(node.user, nameWidth), c.value },
        { "] - ", c.bracket },
        { "Status ", c.label },
        { "[", c.bracket },
        { field(node.activity, activityWidth), c.value },
        { "]", c.bracket },
    };
}

// Returns -1 for anything but a hex digit, which callers must test before shifting the value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Going byte by byte is right for UTF-8, as every byte of a longer character is 0x80 or above and
// matches no case here.
void appendHtmlEscaped(std::string& out, std::string_view utf8)
{
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
}

void appendJsonString(std::string& out, std::string_view utf8)
{
    out += '"';
    for (char c : utf8) {
        // Unsigned, since where char is signed a UTF-8 byte such as 0xC3 would be negative and
        // pass for a control character.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Room for the six characters of the escape and the zero snprintf adds.
            std::array<char, 7> escaped {};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
            out += escaped.data();
        } else
            out += c;
    }
    out += '"';
}

// The CSS classes of an attribute: foreground, background and blink.
std::string classesOf(std::uint8_t attribute)
{
    // Attribute 0x1F gives tv-fg15 and tv-bg1. The top bit is blink, so the background has three
    // bits: 0x9F gives the same two classes and tv-blink.
    std::string classes
        = "tv-fg" + std::to_string(attribute & 0x0F) + " tv-bg" + std::to_string((attribute >> 4) & 0x07);
    if (attribute & 0x80)
        classes += " tv-blink";
    return classes;
}

} // namespace

std::uint8_t colourOfSettingLine(std::string_view line, std::uint8_t previous)
{
    std::string_view code = line.substr(0, codeLength);
    // The length is tested first, so a short or empty line is never indexed past its end.
    if (code.size() != codeLength || code[0] != colourCodeMark || code[1] != colourCodeLetter)
        return previous;
    int background = hexValue(code[2]);
    int foreground = hexValue(code[3]);
    if (background < 0 || foreground < 0)
        return previous;
    // "@X1F" gives 1 and 15, hence 0x1F.
    return static_cast<std::uint8_t>(background << 4 | foreground);
}

std::string plainList(const nodes::NodeReport& report)
{
    std::string out;
    for (const nodes::NodeStatus& node : report.nodes) {
        std::string line;
        // The default colours only satisfy linePieces; the attributes are not used in plain text.
        for (const Piece& piece : linePieces(node, LineColours {}))
            line += piece.cp437;
        out += host::cp437ToUtf8(line) + "\n";
    }
    return out;
}

std::string jsonList(const nodes::NodeReport& report, nodes::BbsKind kind)
{
    std::string out = "[";
    // Goes before each node and turns into a comma after the first, so no comma trails the last.
    // An empty report gives "[]".
    const char* separator = "\n";
    for (const nodes::NodeStatus& node : report.nodes) {
        out += separator;
        // User and activity go out at full length, not cut to the lister's columns.
        out += "  {\"number\": " + std::to_string(node.number) + ", \"user\": ";
        appendJsonString(out, host::cp437ToUtf8(node.user));
        out += ", \"activity\": ";
        appendJsonString(out, host::cp437ToUtf8(node.activity));
        out += ", \"status_code\": " + std::to_string(node.statusCode) + ", \"bbs\": ";
        appendJsonString(out, nodes::kindName(kind));
        out += "}";
        separator = ",\n";
    }
    out += report.nodes.empty() ? "]\n" : "\n]\n";
    return out;
}

std::string htmlList(const nodes::NodeReport& report, const LineColours& colours)
{
    std::string out = "<pre class=\"talverin-who\">\n";
    for (const nodes::NodeStatus& node : report.nodes) {
        out += "<span class=\"tv-line\">";
        // Each piece gets its own span inside the line's. The pre element keeps the padding spaces
        // and the newline after each node.
        for (const Piece& piece : linePieces(node, colours)) {
            out += "<span class=\"" + classesOf(piece.attribute) + "\">";
            appendHtmlEscaped(out, host::cp437ToUtf8(piece.cp437));
            out += "</span>";
        }
        out += "</span>\n";
    }
    out += "</pre>\n";
    return out;
}

} // namespace who
