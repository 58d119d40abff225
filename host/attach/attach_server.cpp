/*
 * Shows the running door's text screen to watchers on a control socket and passes one watcher's
 * keys to the machine's BIOS. The work is done in exchange(), reached through pump(), which limits
 * how often it runs, or exchangeNow(), which does not. While a loop runs over m_peers a peer is
 * only marked as dropped; removeDropped() closes and erases it afterwards. Reads and sends on a
 * peer do not block, so a slow watcher does not hold up the door. pollRequests() and
 * nextDeadline() tell a waiting caller what to wake for.
 */
#include "host/attach/attach_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace host::attach {
namespace {

constexpr pc::Nanoseconds lookInterval = std::chrono::milliseconds(15);
// The reason given in exchange() spells out the 5 seconds, so change both together.
constexpr pc::Nanoseconds helloTimeout = std::chrono::seconds(5);
// Peers that have not sent their hello yet count as well.
constexpr std::size_t maximumPeers = 8;
// With 4 reads a look, at most 2048 bytes are taken from a peer each time.
constexpr std::size_t readChunkBytes = 512;
// Per look: a peer that floods the socket is read no faster than this.
constexpr int readsPerLook = 4;
// As the BIOS buffer does, a flood of keys beyond this is lost rather than kept.
constexpr std::size_t maximumWaitingKeys = 64;

ScreenCursor protocolCursorOf(CursorShape shape)
{
    switch (shape) {
    case CursorShape::hidden:
        return ScreenCursor::hidden;
    case CursorShape::underline:
        return ScreenCursor::underline;
    case CursorShape::block:
        return ScreenCursor::block;
    }
    return ScreenCursor::underline;
}

// Only queues the bytes; flush() hands them to the socket, and writes ::send there to reach the
// system call instead of this function.
void send(std::vector<std::uint8_t>& output, const std::vector<std::uint8_t>& message)
{
    output.insert(output.end(), message.begin(), message.end());
}

} // namespace

// The start time is wall-clock time because the hello carries seconds since the epoch; intervals
// and timeouts here use the machine's monotonic clock.
AttachServer::AttachServer(pc::Machine& machine, ServerConfig config)
    : m_machine(machine)
    , m_config(std::move(config))
    , m_startedAt(static_cast<std::int64_t>(std::time(nullptr)))
{
}

// After atExit() the list is empty, so no descriptor is closed twice.
AttachServer::~AttachServer()
{
    for (Peer& peer : m_peers)
        ::close(peer.descriptor);
}

std::string AttachServer::socketPath() const
{
    return m_socket ? m_socket->path() : std::string();
}

void AttachServer::pump()
{
    pc::Nanoseconds now = m_machine.clock().monotonic();
    // After a look at 100 ms, a call at 110 ms returns at once and one at 115 ms looks again. The
    // first call always looks, as m_lastLook is still empty.
    if (m_lastLook && now - *m_lastLook < lookInterval)
        return;
    exchangeNow();
}

// Sets m_lastLook too, so the next look by pump() is put off by a full interval from here.
void AttachServer::exchangeNow()
{
    m_lastLook = m_machine.clock().monotonic();
    exchange();
}

void AttachServer::exchange()
{
    openSocketOnceOpen();
    if (!m_socket)
        return;
    acceptPeers();
    // Read after acceptPeers(), so that it is not earlier than the connectedAt of a peer just
    // greeted.
    pc::Nanoseconds now = m_machine.clock().monotonic();
    for (Peer& peer : m_peers) {
        readFrom(peer);
        // Tested after the read, so a hello already waiting in the socket counts even when the
        // look itself comes late.
        if (!peer.dropped && !peer.wish && now - peer.connectedAt >= helloTimeout)
            drop(peer, "sent no hello within 5 seconds");
    }
    removeDropped();
    deliverKeys();
    // Must come before sendScreens(), which builds its pictures from the page and cursor stored
    // here.
    noteScreenChange();
    sendScreens();
    // Sending can drop peers too, when their connection turns out to be broken.
    removeDropped();
}

// Makes one last attempt to send the final screen, without waiting for a slow watcher. Once a
// socket has been opened, m_openTried stays set, so a later look does not open another.
void AttachServer::atExit()
{
    if (m_socket) {
        noteScreenChange();
        sendScreens();
    }
    for (Peer& peer : m_peers)
        ::close(peer.descriptor);
    m_peers.clear();
    if (m_socket)
        m_socket->close();
    m_socket.reset();
}

// The listening socket comes first, then the peers in the order of m_peers.
std::vector<pollfd> AttachServer::pollRequests() const
{
    std::vector<pollfd> requests;
    if (!m_socket)
        return requests;
    requests.push_back({ m_socket->descriptor(), POLLIN, 0 });
    for (const Peer& peer : m_peers) {
        short events = POLLIN;
        // Room to write is asked for only with bytes waiting; an idle socket is nearly always
        // writable and would wake the poll at once, again and again.
        if (peer.outputSent < peer.output.size())
            events |= POLLOUT;
        requests.push_back({ peer.descriptor, events, 0 });
    }
    return requests;
}

// The earlier of the next hello timeout and the next look that has a screen to send; nothing when
// neither is pending. The time may already have passed, which means now.
std::optional<pc::Nanoseconds> AttachServer::nextDeadline() const
{
    std::optional<pc::Nanoseconds> deadline = helloDeadline();
    bool owed = std::ranges::any_of(m_peers, [this](const Peer& peer) { return screenOwed(peer); });
    if (owed) {
        pc::Nanoseconds look = m_lastLook ? *m_lastLook + lookInterval : m_machine.clock().monotonic();
        deadline = deadline ? std::min(*deadline, look) : look;
    }
    return deadline;
}

std::optional<pc::Nanoseconds> AttachServer::helloDeadline() const
{
    std::optional<pc::Nanoseconds> deadline;
    for (const Peer& peer : m_peers) {
        if (!peer.wish) {
            // Peers connected at 2 s and 3 s without a hello give 7 s, the earlier of the two
            // limits.
            pc::Nanoseconds due = peer.connectedAt + helloTimeout;
            deadline = deadline ? std::min(*deadline, due) : due;
        }
    }
    return deadline;
}

// The node is known, and the name with it, once the door's session has begun.
void AttachServer::openSocketOnceOpen()
{
    if (m_socket || m_openTried)
        return;
    SessionView session = m_config.session();
    if (!session.open)
        return;
    // Set before the attempt, so a failure is reported once and not repeated at every look.
    m_openTried = true;
    auto opened = ControlSocket::open(m_config.directory, socketNameOf(session.node, m_config.door));
    if (!opened.ok()) {
        m_config.failure(opened.failure().text);
        return;
    }
    m_socket.emplace(std::move(opened.value()));
}

void AttachServer::acceptPeers()
{
    for (;;) {
        // Any error ends the loop until the next look, including the usual one that nobody is
        // waiting. The flags apply to the new descriptor: it does not block and is not inherited
        // by a program started with exec. The listening socket has to be non-blocking itself, or
        // the loop would wait here.
        int descriptor = accept4(m_socket->descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0)
            return;
        std::optional<uid_t> user = peerUserOf(descriptor);
        // Comes before greet(), so a refused user does not receive the hello with the caller's
        // name.
        if (!user || !peerAllowed(*user, geteuid())) {
            m_config.note("attach: a connection of user " + (user ? std::to_string(*user) : std::string("unknown"))
                + " was refused: only the door's user or root may attach");
            ::close(descriptor);
            continue;
        }
        if (m_peers.size() >= maximumPeers) {
            m_config.note(
                "attach: a connection was refused: " + std::to_string(maximumPeers) + " are attached already");
            ::close(descriptor);
            continue;
        }
        greet(descriptor, *user);
    }
}

// The hello is queued before anything else, and screenOwed() waits for an empty queue, so it
// always reaches the watcher ahead of the first screen.
void AttachServer::greet(int descriptor, uid_t user)
{
    SessionView session = m_config.session();
    Peer& peer = m_peers.emplace_back();
    peer.descriptor = descriptor;
    peer.user = user;
    peer.connectedAt = m_machine.clock().monotonic();
    DoorHello hello;
    hello.node = session.node;
    hello.secondsLeft = session.secondsLeft;
    hello.startedAt = m_startedAt;
    hello.door = m_config.door;
    hello.caller = session.caller;
    send(peer.output, encodeDoorHello(hello));
    flush(peer);
}

void AttachServer::readFrom(Peer& peer)
{
    std::uint8_t buffer[readChunkBytes];
    for (int read = 0; read < readsPerLook && !peer.dropped; ++read) {
        ssize_t got = recv(peer.descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        // Nothing to read, or interrupted: the peer stays and is read again at the next look.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (got <= 0) {
            // A result of 0 means the other end has closed. Only a watching peer's leaving is
            // noted; one that just asked for the list, or sent no hello, goes silently.
            if (got < 0)
                drop(peer, std::string("its connection failed: ") + std::strerror(errno));
            else if (peer.wish == WatcherWish::watch)
                drop(peer, "detached");
            else
                peer.dropped = true;
            return;
        }
        peer.reader.add({ buffer, static_cast<std::size_t>(got) });
        // One read may hold several messages. They are all handled before the next read, unless
        // one of them gets the peer dropped.
        while (std::optional<Message> message = peer.reader.next()) {
            handle(peer, *message);
            if (peer.dropped)
                return;
        }
        // Whole messages ahead of the bad header have been handled by now.
        if (peer.reader.failed())
            drop(peer, "it sent " + peer.reader.error());
    }
}

// An empty wish means the hello is still to come. After it only keys are accepted: a second hello
// drops the peer.
void AttachServer::handle(Peer& peer, const Message& message)
{
    if (!peer.wish) {
        std::optional<WatcherHello> hello
            = message.type == MessageType::hello ? decodeWatcherHello(message.payload) : std::nullopt;
        if (!hello) {
            drop(peer, "its first message is not a hello of this protocol");
        } else if (hello->version != protocolVersion) {
            drop(peer,
                "it speaks protocol version " + std::to_string(hello->version) + ", this door "
                    + std::to_string(protocolVersion));
        } else {
            // Set before keyHolder() is asked, which passes over peers without a wish and would
            // not find this one.
            peer.wish = hello->wish;
            if (peer.wish == WatcherWish::watch)
                m_config.note("attach: user " + std::to_string(peer.user) + " watches"
                    + (keyHolder() == &peer ? ", holding the keyboard" : ", without the keyboard"));
        }
        return;
    }
    std::optional<KeyPress> key = message.type == MessageType::key ? decodeKey(message.payload) : std::nullopt;
    if (!key) {
        drop(peer, "it sent a message a watcher does not send");
        return;
    }
    // Keys from a peer that does not hold the keyboard are ignored, but do not get it dropped.
    if (keyHolder() == &peer && m_waitingKeys.size() < maximumWaitingKeys)
        m_waitingKeys.push_back(*key);
}

// Keeps the first reason: a second call for the same peer does nothing and notes nothing.
void AttachServer::drop(Peer& peer, std::string_view why)
{
    if (peer.dropped)
        return;
    peer.dropped = true;
    // The text "detached" selects the wording, so it must stay the same as in readFrom(): "user
    // 1000 detached" against "user 1000's watcher was dropped: ...".
    m_config.note("attach: user " + std::to_string(peer.user) + (why == "detached" ? " " : "'s watcher was dropped: ")
        + std::string(why));
}

void AttachServer::removeDropped()
{
    for (auto peer = m_peers.begin(); peer != m_peers.end();) {
        if (peer->dropped) {
            ::close(peer->descriptor);
            // erase() returns the element after the removed one, so only the other branch steps
            // forward.
            peer = m_peers.erase(peer);
        } else {
            ++peer;
        }
    }
}

void AttachServer::deliverKeys()
{
    pc::Bios& bios = m_machine.bios();
    // When pushKey gives false the key stays at the front and is tried again at the next look,
    // which keeps the keys in order.
    while (!m_waitingKeys.empty() && bios.pushKey(m_waitingKeys.front().ascii, m_waitingKeys.front().scanCode))
        m_waitingKeys.pop_front();
}

// Compares without storing, so nextDeadline() can notice a change before a look has taken it in.
// The empty cursor at the start differs from every real one, so the first look always stores a
// page.
bool AttachServer::pageDiffersFromLastLook() const
{
    TextPage page(m_machine.memory(), m_machine.bios());
    return m_lastCursor != page.cursor() || !std::ranges::equal(page.bytes(), m_lastPage);
}

void AttachServer::noteScreenChange()
{
    if (!pageDiffersFromLastLook())
        return;
    TextPage page(m_machine.memory(), m_machine.bios());
    std::span<const std::uint8_t> bytes = page.bytes();
    m_lastPage.assign(bytes.begin(), bytes.end());
    m_lastCursor = page.cursor();
    // Goes up by one per look that finds a change, however many writes to the screen came before
    // it.
    ++m_screenVersion;
}

// The first watching peer in order of connection, not of hello: an earlier connection that sends
// its hello later takes the keyboard over. When the holder is dropped, the next one follows
// without further steps.
const AttachServer::Peer* AttachServer::keyHolder() const
{
    for (const Peer& peer : m_peers) {
        if (!peer.dropped && peer.wish == WatcherWish::watch)
            return &peer;
    }
    return nullptr;
}

// A watcher is owed the screen when it has taken the last one whole and the screen, or
// whether its keys reach the door, has changed since.
bool AttachServer::screenOwed(const Peer& peer) const
{
    if (peer.dropped || peer.wish != WatcherWish::watch || peer.outputSent < peer.output.size())
        return false;
    KeyboardRole role = keyHolder() == &peer ? KeyboardRole::holdsKeys : KeyboardRole::watching;
    return peer.shownVersion != m_screenVersion || peer.shownRole != role || pageDiffersFromLastLook();
}

// Needs a stored page and cursor, so noteScreenChange() must have run before. A page of 4000 bytes
// gives 4000 / 160 = 25 rows.
ScreenPicture AttachServer::pictureFor(const Peer& peer) const
{
    ScreenPicture picture;
    picture.rows = static_cast<int>(m_lastPage.size() / (static_cast<std::size_t>(screenColumns) * 2));
    picture.cursorRow = m_lastCursor->row;
    picture.cursorColumn = m_lastCursor->column;
    picture.cursor = protocolCursorOf(m_lastCursor->shape);
    picture.role = keyHolder() == &peer ? KeyboardRole::holdsKeys : KeyboardRole::watching;
    picture.cells = m_lastPage;
    return picture;
}

void AttachServer::sendScreens()
{
    for (Peer& peer : m_peers) {
        if (screenOwed(peer)) {
            ScreenPicture picture = pictureFor(peer);
            // Replacing the output loses nothing, because screenOwed() is true only when all of
            // the last message has been sent.
            peer.output = encodeScreen(picture);
            peer.outputSent = 0;
            // Records what was queued, not what has arrived. Changes made while it is being sent
            // raise the version, and the watcher then gets the newest screen without those in
            // between.
            peer.shownVersion = m_screenVersion;
            peer.shownRole = picture.role;
        }
        // Runs for every peer, as the rest of a hello or of an earlier screen may still be
        // waiting.
        flush(peer);
    }
}

// One non-blocking send of what is left; a watcher that takes nothing keeps its screen
// waiting and is sent no other until it has taken it.
void AttachServer::flush(Peer& peer)
{
    if (peer.dropped || peer.outputSent >= peer.output.size())
        return;
    // MSG_NOSIGNAL turns a closed connection into an error result; otherwise SIGPIPE would by
    // default end the door's process.
    ssize_t sent = ::send(peer.descriptor, peer.output.data() + peer.outputSent, peer.output.size() - peer.outputSent,
        MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            drop(peer, std::string("its connection failed: ") + std::strerror(errno));
        return;
    }
    // The socket may take only a part: if 3000 of 4008 bytes went out, the next flush continues
    // with the remaining 1008.
    peer.outputSent += static_cast<std::size_t>(sent);
    if (peer.outputSent == peer.output.size()) {
        peer.output.clear();
        peer.outputSent = 0;
    }
}

} // namespace host::attach
