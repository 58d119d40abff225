// talverin-attach's connection to one running door's control socket: connected without
// waiting longer than a deadline, checked to be a door of this user (or root), greeted
// with the watcher's hello and read as protocol messages.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "host/attach/attach_protocol.h"
#include "host/outcome.h"

namespace attach {

inline constexpr std::chrono::milliseconds answerTimeout { 2000 };

class DoorConnection {
public:
    // Connects to the socket at `path`, says what the watcher wants and reads the door's
    // hello, all within answerTimeout.
    static host::Outcome<DoorConnection> open(const std::string& path, host::attach::WatcherWish wish);
    DoorConnection(DoorConnection&& other) noexcept;
    DoorConnection& operator=(DoorConnection&&) = delete;
    DoorConnection(const DoorConnection&) = delete;
    ~DoorConnection();

    const host::attach::DoorHello& hello() const { return m_hello; }
    int descriptor() const { return m_descriptor; }

    enum class ReadResult { more, ended, failed };
    // Takes what the socket holds now (it does not wait) into the reader.
    ReadResult readAvailable();
    std::optional<host::attach::Message> nextMessage() { return m_reader.next(); }
    const std::string& readError() const { return m_reader.error(); }
    // A key for the door; lost when the door takes nothing at the moment.
    void sendKey(host::attach::KeyPress key);

private:
    explicit DoorConnection(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    host::Outcome<void> greet(const std::string& path, host::attach::WatcherWish wish);

    int m_descriptor;
    host::attach::MessageReader m_reader { host::attach::maximumPayloadBytes };
    host::attach::DoorHello m_hello;
};

} // namespace attach
