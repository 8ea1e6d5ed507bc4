/*
 * Implements the in-memory serial library. Every routine passes through record(), which logs the
 * call and returns any result set in failures instead of the normal one. Effects that depend on
 * success, such as open_ and baudCode_, follow the returned result. Queued bytes sit in per-port
 * deques of PendingRead, each with a ready time. sio_read takes from the front entry once now()
 * reaches that time, and waitReadable advances the attached clock to the arrival or to the end of
 * the wait. Without a clock, now() is 0, so only entries queued at time 0 ever become ready.
 */
#include "tests/support/FakeSerialLibrary.h"

#include <algorithm>
#include <numeric>

#include "tests/support/SimulatedClock.h"

namespace zarvel::testing {

void FakeSerialLibrary::queueRead(int port, std::vector<std::uint8_t> bytes) {
    // Time 0 makes the entry ready at once, since now() is never below 0.
    queueReadAt(port, 0, std::move(bytes));
}

void FakeSerialLibrary::queueReadAt(int port, std::uint64_t atMs, std::vector<std::uint8_t> bytes) {
    pendingReads_[port].push_back({atMs, std::move(bytes)});
}

std::size_t FakeSerialLibrary::bytesUnread(int port) const {
    const auto it = pendingReads_.find(port);
    if (it == pendingReads_.end()) return 0;
    // The sum includes entries whose ready time has not come yet.
    return std::accumulate(
        it->second.begin(), it->second.end(), std::size_t{0},
        [](std::size_t sum, const PendingRead& r) { return sum + r.bytes.size(); });
}

std::uint64_t FakeSerialLibrary::now() const { return clock_ ? clock_->now() : 0; }

bool FakeSerialLibrary::readyNow(int port) const {
    const auto it = pendingReads_.find(port);
    // Only the front entry is checked, so a later entry with an earlier time still waits behind
    // it.
    return it != pendingReads_.end() && !it->second.empty() && it->second.front().readyAt <= now();
}

std::vector<FakeSerialLibrary::Call> FakeSerialLibrary::callsTo(const std::string& routine) const {
    std::vector<Call> selected;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(selected),
                 [&](const Call& c) { return c.routine == routine; });
    return selected;
}

std::int32_t FakeSerialLibrary::writeTimeout(int port) const {
    const auto it = writeTimeout_.find(port);
    return it == writeTimeout_.end() ? 0 : it->second;
}

void FakeSerialLibrary::clearRecord() {
    calls_.clear();
    writes_.clear();
}

int FakeSerialLibrary::record(const std::string& routine, int port, std::vector<std::int64_t> args,
                              int normal) {
    calls_.push_back({routine, port, std::move(args)});
    const auto failure = failures.find(routine);
    // An override replaces the result even when the normal result is already a failure.
    return failure == failures.end() ? normal : failure->second;
}

int FakeSerialLibrary::sio_open(int port) {
    // A port already open gives kBadPort, just like a port missing from openablePorts.
    const bool available = openablePorts.count(port) != 0 && !isOpen(port);
    const int result = record("sio_open", port, {}, available ? sio::kOk : sio::kBadPort);
    if (result == sio::kOk) open_.insert(port);
    return result;
}

int FakeSerialLibrary::sio_close(int port) {
    // The port is forgotten before record(), so it closes even when a failure is injected for
    // sio_close.
    open_.erase(port);
    return record("sio_close", port, {}, sio::kOk);
}

int FakeSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    const int result =
        record("sio_ioctl", port, {baudCode, mode}, isOpen(port) ? sio::kOk : sio::kBadPort);
    // The code is kept only on success, so sio_getbaud reports the last accepted code.
    if (result == sio::kOk) baudCode_[port] = baudCode;
    return result;
}

int FakeSerialLibrary::sio_flowctrl(int port, int mode) {
    return record("sio_flowctrl", port, {mode}, isOpen(port) ? sio::kOk : sio::kBadPort);
}

int FakeSerialLibrary::sio_DTR(int port, int mode) {
    return record("sio_DTR", port, {mode}, isOpen(port) ? sio::kOk : sio::kBadPort);
}

int FakeSerialLibrary::sio_RTS(int port, int mode) {
    return record("sio_RTS", port, {mode}, isOpen(port) ? sio::kOk : sio::kBadPort);
}

int FakeSerialLibrary::sio_getbaud(int port) {
    // Precedence: reportedBaud first, then the kBaudRates entry for the stored code. A missing or
    // out-of-range code gives kBadPort.
    int rate = sio::kBadPort;
    if (reportedBaud) {
        rate = *reportedBaud;
    } else if (const auto it = baudCode_.find(port);
               it != baudCode_.end() && it->second >= 0 &&
               it->second < static_cast<int>(sio::kBaudRates.size())) {
        rate = sio::kBaudRates[static_cast<std::size_t>(it->second)];
    }
    return record("sio_getbaud", port, {}, rate);
}

int FakeSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    timeoutMs = writeTimeout(port);
    return record("sio_GetWriteTimeouts", port, {}, sio::kOk);
}

int FakeSerialLibrary::sio_SetWriteTimeouts(int port, std::int32_t timeoutMs) {
    // The timeout is stored whether or not the port is open and whatever result record() returns.
    writeTimeout_[port] = timeoutMs;
    return record("sio_SetWriteTimeouts", port, {timeoutMs}, sio::kOk);
}

int FakeSerialLibrary::sio_write(int port, const std::uint8_t* data, int length) {
    // A negative length copies nothing, but it is still recorded as passed.
    std::vector<std::uint8_t> bytes(data, data + std::max(length, 0));
    const int result = record("sio_write", port, {length}, isOpen(port) ? length : sio::kBadPort);
    // The write is kept even when the port is closed or a failure is injected, together with the
    // timeout in force. onWrite runs after this, so bytes it queues are visible to the next read.
    writes_.push_back({port, bytes, writeTimeout(port)});
    if (onWrite) onWrite(port, bytes);
    return result;
}

int FakeSerialLibrary::sio_read(int port, std::uint8_t* buffer, int length) {
    auto& queue = pendingReads_[port];
    int normal = isOpen(port) ? 0 : sio::kBadPort;
    std::vector<std::uint8_t> taken;
    if (isOpen(port) && readyNow(port)) {
        auto& next = queue.front().bytes;
        // Example: the front entry holds 5 bytes and length is 3, so 3 are returned and 2 stay in
        // the same entry for the next read. Entries are never merged, so one read never spans two
        // of them.
        const auto count = std::min<std::size_t>(next.size(), static_cast<std::size_t>(length));
        taken.assign(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(count));
        next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(count));
        if (next.empty()) queue.pop_front();
        normal = static_cast<int>(count);
    }
    const int result = record("sio_read", port, {length}, normal);
    // The taken bytes have already left the queue, even when an injected failure means nothing is
    // copied to the buffer.
    if (result > 0) std::copy(taken.begin(), taken.end(), buffer);
    return result;
}

int FakeSerialLibrary::openDevice(int port, const std::filesystem::path& device) {
    // The device decides whether opening works, while open_ and openedDevice are keyed by the port
    // number.
    const bool available = openableDevices.count(device.string()) != 0 && !isOpen(port);
    const int result = record("openDevice", port, {}, available ? sio::kOk : sio::kBadPort);
    if (result == sio::kOk) {
        open_.insert(port);
        openedDevice[port] = device.string();
    }
    return result;
}

int FakeSerialLibrary::waitReadable(int port, std::int32_t timeoutMs) {
    // The time the wait ends at, and whether bytes are there then.
    std::uint64_t until = now() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
    int normal = 0;
    // Once cancelWaits has run, every wait returns kCancelled at once; nothing clears cancelled_.
    if (cancelled_) {
        normal = sio::kCancelled;
        until = now();
    } else if (!isOpen(port)) {
        normal = sio::kBadPort;
        until = now();
    } else if (const auto& queue = pendingReads_[port];
               !queue.empty() && queue.front().readyAt <= until) {
        normal = 1;
        until = std::max(now(), queue.front().readyAt);
    }
    const int result = record("waitReadable", port, {timeoutMs}, normal);
    // When an override changes the result, the clock does not move.
    if (clock_ && result == normal) clock_->advance(until - now());
    return result;
}

int FakeSerialLibrary::discardInput(int port) {
    const int result = record("discardInput", port, {}, isOpen(port) ? sio::kOk : sio::kBadPort);
    if (result == sio::kOk) {
        auto& queue = pendingReads_[port];
        while (readyNow(port)) queue.pop_front();
    }
    return result;
}

}  // namespace zarvel::testing
