// Synchronet's node status: ctrl/node.dab, one 15-byte record per node (node N at
// (N-1)*15), ctrl/node.exb with a 128-byte activity text per node for nodes whose record
// says so, and the user names in data/user/name.dat (27 bytes a user: the alias padded with
// ETX, then CR LF). The texts are the BBS's default ones.
#include <array>
#include <span>
#include <string>

#include "base/le_fields.h"
#include "nodes/node_readers.h"

namespace nodes {

namespace {

namespace field {
// Byte offsets in a node record; userOn, misc and aux take two bytes each.
inline constexpr std::size_t status = 0;
inline constexpr std::size_t action = 2;
inline constexpr std::size_t userOn = 3;
inline constexpr std::size_t misc = 7;
inline constexpr std::size_t aux = 9;
inline constexpr std::uint32_t recordBytes = 15;
} // namespace field

inline constexpr std::uint32_t extRecordBytes = 128;
inline constexpr std::uint32_t nameRecordBytes = 27;
inline constexpr std::size_t aliasBytes = 25;
inline constexpr char aliasPad = '\x03';
inline constexpr int maxNodes = 255;

namespace misc {
inline constexpr std::uint16_t anonymous = 1 << 0;
inline constexpr std::uint16_t extendedText = 1 << 12;
} // namespace misc

namespace status {
// The reader tests logOn to quiet, 1 to 4, as one range of connected nodes.
inline constexpr std::uint8_t logOn = 1;
inline constexpr std::uint8_t inUse = 3;
inline constexpr std::uint8_t quiet = 4;
inline constexpr std::uint8_t eventLimbo = 9;
inline constexpr std::uint8_t logOut = 10;
inline constexpr std::uint8_t invalid = 0xFF;
} // namespace status

// Indexed by the status byte, and its size is the bound for a known status. Entry 3 is empty
// because a node in use shows its action instead; 9 and 10 are put together in the reader, which
// has the node number or user name they need.
inline constexpr std::array<std::string_view, 11> statusTexts
    = { "Waiting for connection", "At login prompt", "New user applying for access", "", "Waiting for connection",
          "Offline", "Networking", "Waiting for all nodes to become inactive", "Running external event",
          "Waiting for node %u to finish external event", "Logging out" };

namespace action {
inline constexpr std::uint8_t externalProgram = 8;
inline constexpr std::uint8_t multinodeChat = 17;
inline constexpr std::uint8_t privateChat = 22;
inline constexpr std::uint8_t pagingNode = 23;
inline constexpr std::uint8_t fromDevice = 24;
} // namespace action

// Indexed by the action byte. Actions 8, 17, 22, 23 and 24 get their text in actionText, where aux
// fills in a number, but their entries must stay to keep the later ones in place.
inline constexpr std::array<std::string_view, 26> actionTexts
    = { "at main menu", "reading messages", "reading mail", "sending mail", "reading text files", "reading sent mail",
          "posting message", "posting auto-message", "running external program", "changing settings", "at file menu",
          "downloading files", "uploading files", "transferring files bidirectional", "listing files", "logging on",
          "chatting with the sysop", "in multinode chat channel", "chatting with the guru", "in chat section",
          "performing sysop activity", "transferring QWK packet", "chatting with node", "paging node for private chat",
          "retrieving file from device", "performing custom activity" };

// A view of one record inside the bytes read from node.dab, which must outlive it. The accessors
// check no bounds, so the span has to cover the full 15 bytes.
struct Record {
    std::span<const std::uint8_t> bytes;
    std::uint8_t status() const { return bytes[field::status]; }
    std::uint8_t action() const { return bytes[field::action]; }
    std::uint16_t userOn() const { return base::readU16(bytes, field::userOn); }
    std::uint16_t misc() const { return base::readU16(bytes, field::misc); }
    std::uint16_t aux() const { return base::readU16(bytes, field::aux); }
};

// The caller must have checked that the action is below actionTexts.size(), since the default case
// indexes the table directly. What aux means depends on the action: a program, channel, node or
// device number.
std::string actionText(const Record& record)
{
    std::uint16_t aux = record.aux();
    switch (record.action()) {
    case action::externalProgram:
        return aux == 0 ? "at external program menu" : "running external program #" + std::to_string(aux);
    case action::multinodeChat:
        // The channel is the low byte of aux alone: 0x0105 gives channel 5, and 0x0100 the global
        // channel.
        return (aux & 0xFF) == 0 ? "in multinode global chat channel"
                                 : "in multinode chat channel " + std::to_string(aux & 0xFF);
    case action::privateChat:
        return aux == 0 ? "in local chat with the sysop" : "chatting with node " + std::to_string(aux);
    case action::pagingNode:
        return "paging node " + std::to_string(aux) + " for private chat";
    case action::fromDevice:
        return "retrieving file from device #" + std::to_string(aux);
    default:
        return std::string(actionTexts[record.action()]);
    }
}

// Looks up aliases in name.dat, one read per call and nothing cached, so a file that can't be read
// gives a failure line for each node that asks. It keeps a reference to the NodeFiles, which must
// outlive it.
class UserNames {
public:
    UserNames(NodeFiles& files, const NodeSource& source)
        : m_files(files)
        , m_path(files.path(files.path(source.userDirectory, "user"), "name.dat"))
    {
    }

    // The alias of user `number`, or the number when the names file has none for it. User
    // 0 is nobody: a caller not yet logged on.
    std::string nameOf(std::uint16_t number, NodeReport& report)
    {
        if (number == 0)
            return {};
        // User 1 is at offset 0 and user 3 at 54. The sum is done in 32 bits because user 65535
        // lies at 1769418.
        std::uint32_t offset = (static_cast<std::uint32_t>(number) - 1) * nameRecordBytes;
        // With 0 as the whole size, a short read at the file's end settles as soon as two reads
        // agree, instead of going through all the pauses.
        ReadResult result = readSteady(m_files, m_path, offset, nameRecordBytes, BbsLock::none, 0);
        std::string shown = std::to_string(number);
        if (result.status != ReadStatus::read) {
            note(report, std::string(readFailure(result.status)));
            return shown;
        }
        // A record cut off by the end of the file counts as no name, too.
        if (result.bytes.size() < nameRecordBytes) {
            note(report, "no name for user " + shown + " (past the end of the file)");
            return shown;
        }
        std::string alias = result.bytes.substr(0, aliasBytes);
        // The alias ends at the first ETX or NUL, whichever comes first; without either, all 25
        // bytes stand. Nothing left before it means a deleted user.
        alias = alias.substr(0, alias.find(aliasPad));
        alias = alias.substr(0, alias.find('\0'));
        return alias.empty() ? "DELETED USER" : withoutCtrlACodes(alias);
    }

private:
    void note(NodeReport& report, const std::string& what) { report.problems.push_back(problemWith(m_path, what)); }

    NodeFiles& m_files;
    std::string m_path;
};

} // namespace

NodeReport readSynchronetNodes(NodeFiles& files, const NodeSource& source)
{
    NodeReport report;
    std::string path = files.path(source.directory, "node.dab");
    // Asks for the most nodes there can be, 255 records or 3825 bytes, in one read; a smaller file
    // comes back short, and its size gives the node count.
    ReadResult dab = readSteady(files, path, 0, field::recordBytes * maxNodes, BbsLock::records, 0);
    if (dab.status != ReadStatus::read) {
        report.problems.push_back(problemWith(path, readFailure(dab.status)));
        return report;
    }
    // 50 bytes, for example, give three records and a failure line for the last 5 bytes. The whole
    // records are still listed.
    if (dab.bytes.size() % field::recordBytes != 0)
        report.problems.push_back(problemWith(path,
            std::to_string(dab.bytes.size()) + " bytes, not a whole number of 15-byte records: the last "
                + std::to_string(dab.bytes.size() % field::recordBytes) + " were not read"));
    std::string extPath = files.path(source.directory, "node.exb");
    UserNames names(files, source);
    std::size_t count = dab.bytes.size() / field::recordBytes;
    for (std::size_t index = 0; index < count; ++index) {
        Record record { std::span(
            reinterpret_cast<const std::uint8_t*>(dab.bytes.data()) + index * field::recordBytes, field::recordBytes) };
        int number = static_cast<int>(index) + 1;
        // Left out without a failure line. The number comes from the position, so the nodes after
        // it keep theirs.
        if (record.status() == status::invalid)
            continue;
        NodeStatus node;
        node.number = number;
        node.statusCode = record.status();
        // Must come before statusTexts is indexed below. Statuses 11 to 254 end up here, and the
        // node is both reported and listed, with the bare number as its text.
        if (record.status() >= statusTexts.size()) {
            report.problems.push_back(problemWith(
                path, "node " + std::to_string(number) + ": unknown status " + std::to_string(record.status())));
            node.activity = "status " + std::to_string(record.status());
            report.nodes.push_back(std::move(node));
            continue;
        }
        bool connected = record.status() >= status::logOn && record.status() <= status::quiet;
        // A quiet node is in use unseen: it shows as waiting to everybody but the sysop.
        bool shownInUse = record.status() == status::inUse;
        // Statuses 1, 2, 3 and 10 show a user. An anonymous one is not looked up at all, so a
        // names file that fails adds no line for that node.
        if ((connected && record.status() != status::quiet) || record.status() == status::logOut)
            node.user = (record.misc() & misc::anonymous) ? "UNKNOWN USER" : names.nameOf(record.userOn(), report);
        // The two texts that need a name or number come first, then the fixed ones. What is left
        // is a node in use, whose own text goes before its action.
        if (record.status() == status::logOut)
            node.activity = "Logging out " + node.user;
        else if (record.status() == status::eventLimbo)
            node.activity = "Waiting for node " + std::to_string(record.aux()) + " to finish external event";
        else if (!shownInUse)
            node.activity = std::string(statusTexts[record.status()]);
        else if (record.misc() & misc::extendedText) {
            // Counted from index 0, like the records: node 3 has its text at 256.
            std::uint32_t offset = static_cast<std::uint32_t>(index) * extRecordBytes;
            ReadResult ext = readSteady(files, extPath, offset, extRecordBytes, BbsLock::records, 0);
            // A failure here adds a line but does not drop the node, which is still listed with
            // its user.
            if (ext.status != ReadStatus::read || ext.bytes.empty())
                report.problems.push_back(problemWith(extPath,
                    "node " + std::to_string(number) + ": "
                        + std::string(
                            ext.status == ReadStatus::read ? "no text for the node" : readFailure(ext.status))));
            // The text ends at the first NUL, or fills all the bytes read when there is none.
            node.activity = withoutCtrlACodes(ext.bytes.substr(0, ext.bytes.find('\0')));
        } else if (record.action() < actionTexts.size())
            node.activity = actionText(record);
        else {
            // Actions from 26 up have no text, so the number is shown and reported, and actionText
            // is not called.
            report.problems.push_back(problemWith(
                path, "node " + std::to_string(number) + ": unknown action " + std::to_string(record.action())));
            node.activity = "action " + std::to_string(record.action());
        }
        report.nodes.push_back(std::move(node));
    }
    return report;
}

} // namespace nodes
