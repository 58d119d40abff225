/*
 * Walks a directory's NODE.1, NODE.2 and so on, and turns each 106-byte record into a NodeStatus.
 * The loop reads a record through readSteady, looks up its status code with bbsRecordActivity,
 * then adds the user name and, where the activity takes one, the parameter text. Nothing is kept
 * between calls: nodes and failure lines gather in the returned NodeReport.
 */
#include "nodes/bbs_record_nodes.h"

#include <span>
#include <string>

#include "base/le_fields.h"

namespace nodes {

namespace {

inline constexpr BbsRecordActivity defaultActivity { "Normal BBS Use/IDLE", 0 };
inline constexpr BbsRecordActivity inactiveActivity { "Node Inactive", 0 };
// The BBS numbers its nodes 1 to 255.
inline constexpr int lastNode = 255;

// The status code is the index, so entries must keep their places. In each entry with a parameter,
// label and width add up to 30 characters: "Upload: " is 8 and 22, "Download: " 10 and 20.
inline constexpr std::array<BbsRecordActivity, 33> activities { {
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

std::string counted(std::span<const std::uint8_t> record, std::size_t offset, std::size_t capacity)
{
    // Copied into a string of its own, since the view comes from a temporary that ends with this
    // statement.
    return std::string(base::readCounted(record, offset, capacity).view());
}

} // namespace

BbsRecordActivity bbsRecordActivity(std::uint8_t statusCode, bool nodeInactive)
{
    // The flag wins over the code: code 26 gives "Node Inactive" when it is set, "Reading
    // Messages" when it is clear.
    if (nodeInactive)
        return inactiveActivity;
    if (statusCode < activities.size())
        return activities[statusCode];
    // Codes 33 to 255 lie past the table.
    return defaultActivity;
}

NodeReport readBbsRecordNodes(NodeFiles& files, std::string_view directory)
{
    namespace field = bbsNodeField;
    NodeReport report;
    for (int node = 1; node <= lastNode; ++node) {
        std::string path = files.path(directory, "NODE." + std::to_string(node));
        ReadResult result = readSteady(files, path, 0, field::recordBytes, BbsLock::none, field::recordBytes);
        // A missing file is the normal end of the list and gives no failure line; the other
        // failures end it with one, keeping the nodes already read.
        if (result.status == ReadStatus::missing)
            break;
        if (result.status != ReadStatus::read) {
            report.problems.push_back(problemWith(path, readFailure(result.status)));
            break;
        }
        if (result.bytes.size() < field::recordBytes) {
            report.problems.push_back(problemWith(path,
                std::to_string(result.bytes.size()) + " bytes, short of a whole 106-byte record; the list ends here"));
            break;
        }
        std::span record(reinterpret_cast<const std::uint8_t*>(result.bytes.data()), field::recordBytes);
        bool inactive = record[field::nodeInactive] != 0;
        std::uint8_t code = record[field::statusCode];
        BbsRecordActivity activity = bbsRecordActivity(code, inactive);
        NodeStatus status;
        status.number = node;
        status.statusCode = code;
        status.user = inactive ? std::string() : counted(record, field::userName, field::userNameCapacity);
        status.activity = std::string(activity.text);
        // Code 25 gives "Msg to: " and at most 22 of the parameter's 32 characters.
        if (activity.parameterWidth > 0)
            status.activity += counted(record, field::statusParameter, field::statusParameterCapacity)
                                   .substr(0, static_cast<std::size_t>(activity.parameterWidth));
        report.nodes.push_back(std::move(status));
    }
    return report;
}

} // namespace nodes
