#include "front/node_line.h"

#include <array>
#include <string_view>

#include "doorkit/colour_codes.h"
#include "doorkit/kit_text.h"
#include "doorkit/output_routing.h"

namespace front {

namespace {

inline constexpr std::int8_t activityWidth = 30;
inline constexpr std::int8_t nameWidth = 15;

// A fixed text, or a label followed by the status parameter in `parameterWidth`
// characters (0: no parameter).
struct Activity {
    std::string_view text;
    std::int8_t parameterWidth;
};

inline constexpr Activity defaultActivity { "Normal BBS Use/IDLE", 0 };
inline constexpr Activity inactiveActivity { "Node Inactive", 0 };

inline constexpr std::array<Activity, 33> activities { {
    { "Node Inactive", 0 },
    { "Waiting for Call", 0 },
    { "Ring Detected", 0 },
    { "Receiving Call", 0 },
    { "Logging on", 0 },
    { "Scanning Mail", 0 },
    defaultActivity, // code 6 has no entry of its own
    { "Account Sequence", 0 },
    { "MultiNode Chat", 0 },
    { "Newuser: ", 21 },
    { "Upload: ", 22 },
    { "Download: ", 20 },
    { "Beginning Upload", 0 },
    { "Beginning Download", 0 },
    { "FileChec: ", 20 },
    { "FileID: ", 22 },
    { "Logging Off", 0 },
    { "Chatting with Sysop", 0 },
    { "WHO", 0 },
    { "Joining Conference", 0 },
    { "Viewing Bulletins", 0 },
    { "Viewing TextFile", 0 },
    { "Sysop Viewing File", 0 },
    { "Viewing Userlist", 0 },
    { "Editing User Setups", 0 },
    { "Msg to: ", 22 },
    { "Reading Messages", 0 },
    { "Viewing Filelist", 0 },
    { "Scanning New Files", 0 },
    { "Paging Sysop", 0 },
    { "Requested Relogon", 0 },
    { "ZipScan", 0 },
    { "Flagging Files", 0 },
} };

Activity activityFor(const NodeStatusRecord& record)
{
    if (record.nodeInactive())
        return inactiveActivity;
    if (record.statusCode() < activities.size())
        return activities[record.statusCode()];
    return defaultActivity;
}

// The activity's label, and the parameter in its field (empty for a fixed text).
struct ActivityParts {
    base::ShortString label;
    base::ShortString parameter;
};

ActivityParts activityParts(const NodeStatusRecord& record)
{
    Activity activity = activityFor(record);
    if (activity.parameterWidth == 0)
        return { doorkit::padRight(activity.text, activityWidth), {} };
    return { activity.text, doorkit::padRight(record.statusParameter(), activity.parameterWidth) };
}

} // namespace

base::ShortString formatNodeNumber(std::uint16_t node)
{
    base::ShortString text = doorkit::intToText(node);
    if (text.length() == 1)
        text = base::ShortString("0") + text;
    return text;
}

base::ShortString activityText(const NodeStatusRecord& record)
{
    ActivityParts activity = activityParts(record);
    return activity.label + activity.parameter;
}

NodeLine composeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings)
{
    ActivityParts activity = activityParts(record);
    if (record.nodeInactive())
        record.clearUserName();
    const FrontEndSettings& s = settings;
    NodeLine line;
    line.head = s.labelColour + " Node " + s.bracketColour + "[" + s.numberColour
        + formatNodeNumber(static_cast<std::uint16_t>(listedNode)) + s.bracketColour + "] - " + s.labelColour + "Name "
        + s.bracketColour + "[" + s.valueColour;
    line.name = doorkit::padRight(record.userName(), nameWidth);
    line.afterName = s.bracketColour + "] - " + s.labelColour;
    // "Status " goes on in the label colour, the last code before it.
    line.middle = base::ShortString("Status ") + s.bracketColour + "[" + s.valueColour + activity.label;
    line.parameter = activity.parameter;
    line.tail = s.bracketColour + "]";
    return line;
}

void writeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings)
{
    using doorkit::TextOrigin;
    NodeLine line = composeNodeLine(record, listedNode, settings);
    // Two texts, as the line has always gone out: up to the label colour after the name
    // without a line end, then the rest with one (the tail is short, so the line end always
    // fits). Where the first text ends matters: a label colour cut short by its end is
    // dropped there, and an "@" in its last place is shown alone, instead of taking in
    // the "Status" after it.
    const doorkit::CodedPiece first[]
        = { { line.head, TextOrigin::door }, { line.name, TextOrigin::bbsUser }, { line.afterName, TextOrigin::door } };
    doorkit::writeCodedPieces(first);
    const doorkit::CodedPiece second[] = { { line.middle, TextOrigin::door }, { line.parameter, TextOrigin::bbsUser },
        { line.tail + "\r\n", TextOrigin::door } };
    doorkit::writeCodedPieces(second);
}

} // namespace front
