#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/SerialLibrary.h"

namespace zarvel::testing {

class SimulatedClock;

// An in-memory serial library: chosen port numbers open, every call is recorded, bytes can be
// queued for later reads (at once or from a time of a simulated clock), and any routine can be
// made to fail. Waits run on the simulated clock: they advance it to the next arrival or to the
// end of the wait.
class FakeSerialLibrary final : public SerialLibrary {
public:
    struct Call {
        std::string routine;  // "sio_open", "sio_ioctl", ...
        int port;
        std::vector<std::int64_t> args;  // further arguments, in order
    };
    struct Write {
        int port;
        std::vector<std::uint8_t> bytes;
        std::int32_t timeoutMs;  // the write timeout in force during the write
    };

    // Ports that sio_open accepts (when not already open).
    std::set<int> openablePorts;
    // Ports that listedWithoutOpening names, as the programs' library names ports on serial
    // device servers; sio_open still decides by openablePorts.
    std::set<int> listedPorts;
    // Ports whose line their server sets (raw TCP ports), as lineSetByServer names them.
    std::set<int> serverLinePorts;
    // Devices that openDevice accepts, and the device each port was last opened on.
    std::set<std::string> openableDevices;
    std::map<int, std::string> openedDevice;
    // Rate that sio_getbaud reports; by default the rate of the last sio_ioctl baud code.
    std::optional<int> reportedBaud;
    // Results to return instead of the usual ones, by routine name ("sio_ioctl" -> -1).
    std::map<std::string, int> failures;
    // Called by sio_write after recording the write (a fixture can queue an answer here).
    std::function<void(int port, const std::vector<std::uint8_t>&)> onWrite;

    // Bytes for the next reads of a port; one entry per read, at most `length` bytes taken.
    void queueRead(int port, std::vector<std::uint8_t> bytes);
    // The same, readable from simulated time atMs on (entries come in the order queued).
    void queueReadAt(int port, std::uint64_t atMs, std::vector<std::uint8_t> bytes);
    // The clock that timed reads and waits follow; without one, time stands at 0.
    void useClock(SimulatedClock& clock) { clock_ = &clock; }
    // Bytes queued and not yet read or discarded.
    std::size_t bytesUnread(int port) const;
    bool waitsCancelled() const { return cancelled_; }

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> callsTo(const std::string& routine) const;
    const std::vector<Write>& writes() const { return writes_; }
    bool isOpen(int port) const { return open_.count(port) != 0; }
    std::int32_t writeTimeout(int port) const;
    void clearRecord();

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    int sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) override;
    int sio_SetWriteTimeouts(int port, std::int32_t timeoutMs) override;
    int sio_write(int port, const std::uint8_t* data, int length) override;
    int sio_read(int port, std::uint8_t* buffer, int length) override;

    int openDevice(int port, const std::filesystem::path& device) override;
    int waitReadable(int port, std::int32_t timeoutMs) override;
    int discardInput(int port) override;
    void cancelWaits() override { cancelled_ = true; }
    bool listedWithoutOpening(int port) override { return listedPorts.count(port) != 0; }
    bool lineSetByServer(int port) override { return serverLinePorts.count(port) != 0; }

private:
    struct PendingRead {
        std::uint64_t readyAt;
        std::vector<std::uint8_t> bytes;
    };

    int record(const std::string& routine, int port, std::vector<std::int64_t> args, int normal);
    std::uint64_t now() const;
    bool readyNow(int port) const;

    std::vector<Call> calls_;
    std::vector<Write> writes_;
    std::set<int> open_;
    std::map<int, int> baudCode_;
    std::map<int, std::int32_t> writeTimeout_;
    std::map<int, std::deque<PendingRead>> pendingReads_;
    SimulatedClock* clock_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace zarvel::testing
