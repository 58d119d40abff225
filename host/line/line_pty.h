// The endpoint of a caller on a new pseudo-terminal (`pty[:LINK]`): a terminal program,
// socat or a test opens the slave side as it would open a serial port, optionally
// through the symbolic link LINK.
//
// Carrier is a process holding the slave open. The slave is set raw once, before any
// caller, since a serial line carries bytes unchanged; Linux keeps those settings for as
// long as the master is open. While no process holds the slave, the master reports
// POLLHUP and reads fail with EIO; a new caller opening it clears that, and the line is
// connected again. At the end the caller gets the time to read what is still on its way
// to him, since closing the master discards it.
#pragma once

#include <memory>
#include <string>

#include "host/line/line_endpoint.h"
#include "host/outcome.h"

namespace host {

class PtyEndpoint final : public LineEndpoint {
public:
    // `link` empty: no symbolic link.
    static Outcome<std::unique_ptr<PtyEndpoint>> open(const std::string& link);
    ~PtyEndpoint() override;
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    // The slave's name, such as /dev/pts/4.
    const std::string& slaveName() const { return m_slaveName; }

    bool waitsForCaller() const override { return true; }
    CallerWait waitForCaller() override;
    std::string callerWaitPlace() const override;
    bool callerArrived() override;
    void callerLeft() override;
    int inputDescriptor() const override { return m_master; }
    Transfer readSome(std::span<std::uint8_t> buffer) override;
    Transfer writeSome(std::span<const std::uint8_t> bytes) override;
    void finish(CallerAtEnd caller) override;

private:
    explicit PtyEndpoint(int master)
        : m_master(master)
    {
    }
    void waitUntilCallerHasRead();
    void closeMaster();

    int m_master;
    std::string m_slaveName;
    std::string m_link;
};

} // namespace host
