// The endpoint of a caller on a TCP connection: `listen` (one caller accepted at
// start), `tcp` (connected out) and `fd` when the inherited descriptor is a socket.
//
// A connection this program made is closed at exit without losing the tail of the
// output: the sending side is shut down, so the caller reads everything and then the
// end, and the caller's unread bytes are drained until he closes too, since closing a
// socket with unread input makes the kernel send a reset, and a reset can destroy output
// the caller had not read yet. An inherited socket is left open for the BBS; the end waits
// until the caller has acknowledged the output instead (see StreamLine), since the end of
// the process closes it then.
#pragma once

#include <string>

#include "host/line/line_endpoint.h"
#include "host/standard_descriptors.h"

namespace host {

enum class SocketOwnership {
    owned, // this program opened it and closes it at exit
    inherited, // the BBS handed it over and takes it back
};

// A bound, listening socket and the address it listens on, as HOST:PORT.
struct Listener {
    int descriptor = noDescriptor;
    std::string address;
};

class SocketEndpoint final : public LineEndpoint {
public:
    SocketEndpoint(int connectedSocket, SocketOwnership ownership);
    // The endpoint of a `listen` line: waitForCaller() accepts one caller, then stops
    // listening.
    explicit SocketEndpoint(Listener listener);
    ~SocketEndpoint() override;
    SocketEndpoint(const SocketEndpoint&) = delete;
    SocketEndpoint& operator=(const SocketEndpoint&) = delete;

    // HOST:PORT of a `listen` line, with the port it got when asked for any free one.
    const std::string& listenAddress() const { return m_listener.address; }

    bool waitsForCaller() const override { return m_listener.descriptor >= 0; }
    CallerWait waitForCaller() override;
    std::string callerWaitPlace() const override { return m_listener.address; }
    int inputDescriptor() const override { return m_socket; }
    bool hangupSignalMeansCallerLeft() const override { return m_ownership == SocketOwnership::inherited; }
    Transfer readSome(std::span<std::uint8_t> buffer) override;
    Transfer writeSome(std::span<const std::uint8_t> bytes) override;
    void finish(CallerAtEnd caller) override;

private:
    void closeListener();
    void closeWithoutLosingOutput();

    int m_socket = noDescriptor;
    SocketOwnership m_ownership = SocketOwnership::owned;
    Listener m_listener;
};

} // namespace host
