// Node status files as Synchronet, WWIV and Mystic write them, for the demo BBS, the tests
// and the benchmarks: each record built field by field at the offsets its BBS writes.
//
//   Synchronet: ctrl/node.dab, 15-byte node_t records, node N at (N-1)*15, and
//     ctrl/node.exb, 128-byte texts (src/sbbs3/nodedefs.h; userdat.c getnodedat,
//     putnodedat, getnodeext); data/user/name.dat, 27 bytes a user, the alias padded with
//     ETX and then CR LF (userdat.c putusername; dat_rec.c putrec).
//   WWIV: data/instance.dat, 100-byte instancerec records, instance n at n*100, record 0
//     zeros (sdk/vardec.h instancerec; sdk/instance.cpp); data/names.lst, 33-byte smalrec
//     records of an upper-case name and the user's number, sorted by name (sdk/names.cpp).
//   Mystic 1.10: chat<N>.dat, one packed 117-byte ChatRec (mystic/records.pas), written
//     anew by Set_Node_Action (mystic/bbs_nodeinfo.pas).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

using Bytes = std::vector<std::uint8_t>;

struct SynchronetNode {
    std::uint8_t status = 0;
    std::uint8_t action = 0;
    std::uint16_t userOn = 0;
    std::uint16_t connection = 0xFFFF; // telnet
    std::uint16_t misc = 0;
    std::uint16_t aux = 0;
    std::string extendedText; // node.exb, when misc has its EXT bit
};
inline constexpr std::uint16_t synchronetExtendedBit = 1 << 12;
inline constexpr std::uint16_t synchronetAnonymousBit = 1 << 0;

Bytes synchronetNodeDab(const std::vector<SynchronetNode>& nodes);
Bytes synchronetNodeExb(const std::vector<SynchronetNode>& nodes);
// The aliases of users 1, 2, ...; an empty one is a deleted user's record.
Bytes synchronetNameDat(const std::vector<std::string>& aliases);

struct WwivInstance {
    std::uint16_t user = 0;
    std::uint16_t flags = 0; // 1: online
    std::uint16_t location = 65535;
    std::uint16_t subLocation = 0;
};
inline constexpr std::uint16_t wwivOnline = 1;

// Instances 1, 2, ... after record 0.
Bytes wwivInstanceDat(const std::vector<WwivInstance>& instances);
struct WwivUser {
    std::string name; // stored upper case, as WWIV keeps it
    std::uint16_t number;
};
Bytes wwivNamesLst(std::vector<WwivUser> users);

struct MysticNode {
    bool active = false;
    std::string name;
    std::string action;
    std::string location;
    bool invisible = false;
};
inline constexpr std::size_t mysticRecordBytes = 117;
Bytes mysticChatRecord(const MysticNode& node);

// Demo nodes of each BBS, one of each kind of activity that BBS shows, cycled to `count`,
// and the user names they name.
struct SynchronetDemo {
    std::vector<SynchronetNode> nodes;
    std::vector<std::string> aliases;
};
SynchronetDemo synchronetDemo(int count);
struct WwivDemo {
    std::vector<WwivInstance> instances;
    std::vector<WwivUser> users;
};
WwivDemo wwivDemo(int count);
std::vector<MysticNode> mysticDemo(int count);

} // namespace demo
