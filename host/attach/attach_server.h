// The door's side of attaching: its control socket, as one more attachment of the machine
// beside the console. Whoever the door's user is (or root) may connect: the door greets
// every peer with the session (node, door, caller, time left, since when); a watcher is
// then sent the local screen whenever it changes and its keys go into the BIOS keyboard
// buffer as the console's do.
//
// Keys come from one watcher at a time: the one that has been attached longest holds the
// keyboard until he detaches, and the next in line takes it; the others watch.
//
// Nothing here may hold the door or reach the caller. Every descriptor is non-blocking
// and looked at no more often than every few milliseconds; a watcher is sent one screen at
// a time and the next only once that one has gone, so a watcher that stops reading misses
// the screens in between and gets the screen as it then is; a peer that sends what the
// protocol does not know, too much, or nothing in time is dropped, and the log says so.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/attach/attach_protocol.h"
#include "host/attach/control_socket.h"
#include "host/sysop/text_page.h"
#include "pc/attachment.h"
#include "pc/machine.h"

namespace host::attach {

// What the door host knows of the session when a peer is greeted.
struct SessionView {
    bool open = false; // the node is known and the session has begun
    int node = 0;
    std::string caller; // UTF-8
    std::int32_t secondsLeft = 0;
};

struct ServerConfig {
    std::string directory;
    std::string door; // the program's name
    std::function<SessionView()> session;
    // One line for the session log of what happened to a peer.
    std::function<void(std::string_view)> note;
    // The control socket could not be made: once, for the sysop.
    std::function<void(std::string_view)> failure;
};

class AttachServer final : public pc::Attachment {
public:
    AttachServer(pc::Machine& machine, ServerConfig config);
    ~AttachServer() override;
    AttachServer(const AttachServer&) = delete;
    AttachServer& operator=(const AttachServer&) = delete;

    void pump() override;
    void exchangeNow() override;
    // The watchers see the last screen; then the socket goes.
    void atExit() override;
    std::vector<pollfd> pollRequests() const override;
    std::optional<pc::Nanoseconds> nextDeadline() const override;

    // The socket's path while it is open (empty before and after).
    std::string socketPath() const;
    std::size_t watcherCount() const { return m_peers.size(); }

private:
    struct Peer {
        int descriptor;
        uid_t user;
        pc::Nanoseconds connectedAt;
        MessageReader reader { maximumWatcherPayloadBytes };
        std::vector<std::uint8_t> output;
        std::size_t outputSent = 0;
        std::optional<WatcherWish> wish;
        std::uint64_t shownVersion = 0;
        std::optional<KeyboardRole> shownRole;
        bool dropped = false;
    };

    void exchange();
    void openSocketOnceOpen();
    void acceptPeers();
    void greet(int descriptor, uid_t user);
    void readFrom(Peer& peer);
    void handle(Peer& peer, const Message& message);
    void drop(Peer& peer, std::string_view why);
    void noteScreenChange();
    void sendScreens();
    void flush(Peer& peer);
    void removeDropped();
    void deliverKeys();
    bool screenOwed(const Peer& peer) const;
    bool pageDiffersFromLastLook() const;
    const Peer* keyHolder() const;
    ScreenPicture pictureFor(const Peer& peer) const;
    std::optional<pc::Nanoseconds> helloDeadline() const;

    pc::Machine& m_machine;
    ServerConfig m_config;
    std::optional<ControlSocket> m_socket;
    bool m_openTried = false;
    std::list<Peer> m_peers;
    std::optional<pc::Nanoseconds> m_lastLook;
    std::vector<std::uint8_t> m_lastPage;
    std::optional<PageCursor> m_lastCursor;
    std::uint64_t m_screenVersion = 1;
    std::int64_t m_startedAt;
    std::deque<KeyPress> m_waitingKeys;
};

} // namespace host::attach
