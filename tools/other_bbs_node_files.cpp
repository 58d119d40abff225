/*
 * Builds the bytes of node status files for three BBS programs in memory, along with the sample
 * nodes to put in them. Most writers size a zeroed buffer first, lay a span over one fixed-size
 * record at a time and store each field at a literal offset, so bytes no line writes stay zero.
 * The demo functions give the writers their input: each repeats a table of twelve kinds up to the
 * count asked for. Nothing is shared between calls, and no file is opened here.
 */
#include "tools/other_bbs_node_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>

#include "base/le_fields.h"

namespace demo {

namespace {

inline constexpr std::size_t synchronetRecordBytes = 15;
inline constexpr std::size_t synchronetExtBytes = 128;
// With the CR and LF that end it, a user's record comes to 27 bytes.
inline constexpr std::size_t synchronetAliasBytes = 25;
inline constexpr std::size_t wwivRecordBytes = 100;
// The 31 bytes of name, then the two of the user's number at offset 31.
inline constexpr std::size_t wwivNameRecordBytes = 33;
inline constexpr std::size_t wwivNameBytes = 31;

// The field takes capacity + 1 bytes, the length first: a String[30] at offset 1 ends at 31, so
// the next field starts at 32. The whole field must lie inside the record, as the fill runs to its
// last byte whatever the text's length. The fill goes before the text; after it, it would wipe the
// text out.
void writeFpcString(Bytes& record, std::size_t offset, const std::string& text, std::size_t capacity)
{
    // Free Pascal's String[n]: the bytes after the length are whatever the buffer held.
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(offset + 1),
        record.begin() + static_cast<std::ptrdiff_t>(offset + 1 + capacity), '~');
    base::writeCounted(record, offset, text, capacity);
}

// Entry i is kind i modulo N: a count of 14 over twelve kinds gives all twelve, then the first two
// again. A count of zero or less gives an empty vector.
template<typename T, std::size_t N> std::vector<T> cycled(const std::array<T, N>& kinds, int count)
{
    std::vector<T> all;
    for (int i = 0; i < count; ++i)
        all.push_back(kinds[static_cast<std::size_t>(i) % N]);
    return all;
}

} // namespace

Bytes synchronetNodeDab(const std::vector<SynchronetNode>& nodes)
{
    // Zeroed here because the loop leaves gaps: bytes 1 and 11 to 14 of each record are not
    // written.
    Bytes bytes(nodes.size() * synchronetRecordBytes, 0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The span covers this record alone, so the offsets below count from its start: the third
        // node, i = 2, begins at byte 30.
        std::span record(bytes.data() + i * synchronetRecordBytes, synchronetRecordBytes);
        const SynchronetNode& node = nodes[i];
        base::writeU8(record, 0, node.status);
        base::writeU8(record, 2, node.action);
        base::writeU16(record, 3, node.userOn);
        base::writeU16(record, 5, node.connection);
        base::writeU16(record, 7, node.misc);
        base::writeU16(record, 9, node.aux);
    }
    return bytes;
}

// Entry i belongs to the same node as entry i of node.dab, so both must be built from the same
// vector. A node without a text still takes its 128 zero bytes, which keeps the later ones in
// place.
Bytes synchronetNodeExb(const std::vector<SynchronetNode>& nodes)
{
    Bytes bytes(nodes.size() * synchronetExtBytes, 0);
    // At most 127 bytes are copied, so the last byte of the slot stays zero and ends even a text
    // that was cut.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        std::copy_n(nodes[i].extendedText.begin(), std::min(nodes[i].extendedText.size(), synchronetExtBytes - 1),
            bytes.begin() + static_cast<std::ptrdiff_t>(i * synchronetExtBytes));
    return bytes;
}

Bytes synchronetNameDat(const std::vector<std::string>& aliases)
{
    Bytes bytes;
    for (const std::string& alias : aliases) {
        // Cutting first keeps the subtraction on the next line from going below zero. "John Doe"
        // has 8 characters and gets 17 ETX bytes; an empty alias gets 25 and still holds its
        // user's place, since a user is found by position.
        std::string record = alias.substr(0, synchronetAliasBytes);
        record += std::string(synchronetAliasBytes - record.size(), '\x03');
        record += "\r\n";
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

Bytes wwivInstanceDat(const std::vector<WwivInstance>& instances)
{
    // One record more than there are instances, for the zeros of record 0; an empty list gives 100
    // bytes.
    Bytes bytes((instances.size() + 1) * wwivRecordBytes, 0);
    for (std::size_t i = 0; i < instances.size(); ++i) {
        std::span record(bytes.data() + (i + 1) * wwivRecordBytes, wwivRecordBytes);
        const WwivInstance& instance = instances[i];
        // The record holds its own number, which must agree with its place: i = 0 is instance 1,
        // at byte 100.
        base::writeU16(record, 0, static_cast<std::uint16_t>(i + 1));
        base::writeU16(record, 2, instance.user);
        base::writeU16(record, 4, instance.flags);
        base::writeU16(record, 6, instance.location);
        base::writeU16(record, 8, instance.subLocation);
        // Both times are constants, so the same instances give the same bytes on every run; the
        // start lies 600 seconds before the update.
        base::writeU32(record, 10, 1767225600); // last update, Unix time
        base::writeU16(record, 14, 0); // a local or telnet caller: no modem speed
        base::writeU32(record, 16, 1767225000); // instance started
    }
    return bytes;
}

// Takes its own copy of the users, so the upper-casing and sorting below leave the caller's list
// as it was.
Bytes wwivNamesLst(std::vector<WwivUser> users)
{
    // Upper-casing comes before the sort, so the order is that of the names as stored: sorted as
    // given, "bob" would fall after "ZED". The cast to unsigned char matters for bytes such as
    // 0x89, as toupper is undefined for a negative value other than EOF.
    for (WwivUser& user : users)
        std::ranges::transform(user.name, user.name.begin(),
            [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    std::ranges::sort(users, {}, &WwivUser::name);
    Bytes bytes(users.size() * wwivNameRecordBytes, 0);
    for (std::size_t i = 0; i < users.size(); ++i) {
        std::span record(bytes.data() + i * wwivNameRecordBytes, wwivNameRecordBytes);
        // Copies 30 bytes at most, leaving the 31st as the zero that ends the name.
        std::copy_n(users[i].name.begin(), std::min(users[i].name.size(), wwivNameBytes - 1), record.begin());
        base::writeU16(record, wwivNameBytes, users[i].number);
    }
    return bytes;
}

// Packs one node without gaps: the strings at 1, 32 and 73 take 31, 41 and 31 bytes and so end
// right before 104, and the one at 106 takes 7 and ends before 113. Changing a capacity moves
// every offset after it. An inactive node gets a full-length record too, with its strings written
// the same way.
Bytes mysticChatRecord(const MysticNode& node)
{
    Bytes record(mysticRecordBytes, 0);
    record[0] = node.active ? 1 : 0;
    writeFpcString(record, 1, node.name, 30);
    writeFpcString(record, 32, node.action, 40);
    writeFpcString(record, 73, node.location, 30);
    record[104] = node.active ? 'M' : '?';
    record[105] = node.active ? 33 : 0;
    writeFpcString(record, 106, "TELNET", 6);
    record[113] = node.invisible ? 1 : 0;
    record[114] = 1; // available for chat
    record[115] = 0;
    record[116] = 0;
    return record;
}

SynchronetDemo synchronetDemo(int count)
{
    // status, action, user, misc, aux, node.exb text
    const std::array<SynchronetNode, 12> kinds { {
        { 0, 0, 1, 0xFFFF, 0, 0, "" }, // waiting for connection (the last user kept)
        { 3, 1, 2, 0xFFFF, 0, 0, "" }, // reading messages
        { 3, 8, 3, 0xFFFF, 0, 4, "" }, // running an external program
        { 1, 0, 0, 0xFFFF, 0, 0, "" }, // at the login prompt
        { 3, 11, 5, 0xFFFF, 0, 0, "" }, // downloading files
        { 3, 17, 6, 0xFFFF, 0, 3, "" }, // multinode chat, channel 3
        { 3, 22, 7, 0xFFFF, 0, 2, "" }, // private chat with node 2
        { 5, 0, 0, 0xFFFF, 0, 0, "" }, // offline
        { 3, 25, 9, 0xFFFF, synchronetExtendedBit, 0, "\x01hPlaying \x01yLORD" }, // its own text
        { 10, 0, 10, 0xFFFF, 0, 0, "" }, // logging out
        { 3, 0, 11, 0xFFFF, synchronetAnonymousBit, 0, "" }, // anonymous, at the main menu
        { 4, 1, 12, 0xFFFF, 0, 0, "" }, // in use quietly: shown waiting
    } };
    SynchronetDemo demo;
    demo.nodes = cycled(kinds, count);
    // A node's user number is a position in this list counted from 1, so user 3 is Bob Jones. The
    // empty entries are users 4 and 8, whom no node above names. The list stays the same whatever
    // the count.
    demo.aliases = { "John Doe", "Mary Smith", "Bob Jones", "", "Alice Walker", "Carl Rivers", "Dana Brook", "",
        "Maximilian Fairweather", "Gus Porter", "Hank Miller", "Zo\x89 \x8Fngstr\x94m" };
    return demo;
}

// The users carry their own numbers, 1 to 12, and each instance above names one of them, so every
// number can be looked up. With a count above twelve the same user appears on more than one
// instance.
WwivDemo wwivDemo(int count)
{
    const std::array<WwivInstance, 12> kinds { {
        { 1, 0, 65535, 0 }, // waiting for call (the last user kept)
        { 2, wwivOnline, 29, 0 }, // reading messages
        { 3, wwivOnline, 5, 2 }, // chains
        { 4, wwivOnline, 13, 0 }, // logging on
        { 5, wwivOnline, 42, 0 }, // downloading
        { 6, wwivOnline, 12, 0 }, // chatroom
        { 7, wwivOnline, 10, 0 }, // normal chat
        { 8, 0, 0, 0 }, // offline
        { 9, wwivOnline, 39, 0 }, // posting a message
        { 10, wwivOnline, 3, 0 }, // main menu
        { 11, wwivOnline, 5003, 0 }, // a WWIV chatroom
        { 12, wwivOnline, 41, 0 }, // reading email
    } };
    WwivDemo demo;
    std::vector<WwivInstance> instances = cycled(kinds, count);
    demo.instances = instances;
    demo.users = { { "John Doe", 1 }, { "Mary Smith", 2 }, { "Bob Jones", 3 }, { "New Caller", 4 },
        { "Alice Walker", 5 }, { "Carl Rivers", 6 }, { "Dana Brook", 7 }, { "Evelyn Stone", 8 },
        { "Maximilian Fairweather", 9 }, { "Gus Porter", 10 }, { "Hank Miller", 11 }, { "Zo\x89 \x8Fngstr\x94m", 12 } };
    return demo;
}

// These records hold the user's name itself, so unlike the other two demos no user list goes with
// the nodes.
std::vector<MysticNode> mysticDemo(int count)
{
    const std::array<MysticNode, 12> kinds { {
        { false, "", "", "", false }, // waiting for connection
        { true, "Mary Smith", "Reading messages", "Portland, OR", false },
        { true, "Bob Jones", "Transfering files", "Austin, TX", false },
        { true, "New Caller", "Logging In", "", false },
        { true, "Alice Walker", "Listing files", "Leeds", false },
        { true, "Carl Rivers", "Posting message", "Oslo", false },
        { true, "Dana Brook", "Teleconference", "Perth", false },
        { true, "Evelyn Stone", "|09Browsing |14Menus", "Cork", false },
        { true, "Maximilian Fairweather", "Playing Legend of the Red Dragon", "Bath", false },
        { true, "Gus Porter", "Browsing Menus", "Hull", true }, // invisible
        { true, "Hank Miller", "Reading messages", "Kent", false },
        { true, "Zo\x89 \x8Fngstr\x94m", "Browsing Menus", "Malm\x94", false },
    } };
    return cycled(kinds, count);
}

} // namespace demo
