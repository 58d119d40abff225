#include "front/node_line.h"

#include <array>
#include <string_view>

#include "doorkit/colour_codes.h"
#include "doorkit/kit_text.h"
#include "doorkit/output_routing.h"
#include "nodes/bbs_record_nodes.h"

namespace front {

namespace {

inline constexpr std::int8_t activityWidth = 30;
inline constexpr std::int8_t nameWidth = 15;

using nodes::BbsRecordActivity;

// The activity's label, and the parameter in its field (empty for a fixed text).
struct ActivityParts {
    base::ShortString label;
    base::ShortString parameter;
};

ActivityParts activityParts(const NodeStatusRecord& record)
{
    BbsRecordActivity activity = nodes::bbsRecordActivity(record.statusCode(), record.nodeInactive());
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

namespace {

// The line around a name and an activity: the activity's label (fixed text of the door's)
// and its parameter (the BBS's text, which goes out as a user's).
NodeLine composeLine(std::int16_t listedNode, const base::ShortString& name, const ActivityParts& activity,
    const FrontEndSettings& settings)
{
    const FrontEndSettings& s = settings;
    NodeLine line;
    line.head = s.labelColour + " Node " + s.bracketColour + "[" + s.numberColour
        + formatNodeNumber(static_cast<std::uint16_t>(listedNode)) + s.bracketColour + "] - " + s.labelColour + "Name "
        + s.bracketColour + "[" + s.valueColour;
    line.name = doorkit::padRight(name, nameWidth);
    line.afterName = s.bracketColour + "] - " + s.labelColour;
    // "Status " goes on in the label colour, the last code before it.
    line.middle = base::ShortString("Status ") + s.bracketColour + "[" + s.valueColour + activity.label;
    line.parameter = activity.parameter;
    line.tail = s.bracketColour + "]";
    return line;
}

void writeLine(const NodeLine& line)
{
    using doorkit::TextOrigin;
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

} // namespace

NodeLine composeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings)
{
    ActivityParts activity = activityParts(record);
    if (record.nodeInactive())
        record.clearUserName();
    return composeLine(listedNode, record.userName(), activity, settings);
}

NodeLine composeNodeLine(const nodes::NodeStatus& node, const FrontEndSettings& settings)
{
    // Another BBS's activity is in its own words, all of it the BBS's text.
    ActivityParts activity { {}, doorkit::padRight(base::ShortString(node.activity), activityWidth) };
    return composeLine(static_cast<std::int16_t>(node.number), base::ShortString(node.user), activity, settings);
}

void writeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings)
{
    writeLine(composeNodeLine(record, listedNode, settings));
}

void writeNodeLine(const nodes::NodeStatus& node, const FrontEndSettings& settings)
{
    writeLine(composeNodeLine(node, settings));
}

} // namespace front
