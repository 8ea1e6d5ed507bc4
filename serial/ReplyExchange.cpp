#include "serial/ReplyExchange.h"

#include <algorithm>
#include <array>
#include <climits>

#include "module/RegisterMap.h"
#include "platform/SerialLibrary.h"
#include "platform/TickSource.h"

namespace zarvel {

namespace {

using module::Verdict;

// What the bytes from `at` on can still become.
enum class Candidate {
    Reply,       // a complete answer or exception reply to the request
    Incomplete,  // the start of one, more bytes to come
    NotAReply,   // cannot start the expected reply
};

// Whether a reply to `expected` can begin at `at`: the request's station, then its function
// or the exception flag on it. Judged by the bytes that have come so far.
bool couldStart(const Bytes& buffer, std::size_t at, const module::Expectation& expected) {
    if (buffer[at] != expected.station) return false;
    if (at + 1 >= buffer.size()) return true;
    const std::uint8_t function = buffer[at + 1];
    return function == expected.function ||
           function == (expected.function | module::kExceptionFlag);
}

Candidate candidateAt(const Bytes& buffer, std::size_t at, const module::Expectation& expected,
                      Bytes& reply) {
    if (!couldStart(buffer, at, expected)) return Candidate::NotAReply;
    const Bytes start(
        buffer.begin() + static_cast<std::ptrdiff_t>(at),
        buffer.begin() + static_cast<std::ptrdiff_t>(std::min(buffer.size(), at + 3)));
    const auto length = module::announcedReplyLength(start);
    if (!length || at + *length > buffer.size()) return Candidate::Incomplete;
    reply.assign(buffer.begin() + static_cast<std::ptrdiff_t>(at),
                 buffer.begin() + static_cast<std::ptrdiff_t>(at + *length));
    const Verdict verdict = module::judgeReply(reply, expected);
    return verdict == Verdict::Answer || verdict == Verdict::Exception ? Candidate::Reply
                                                                       : Candidate::NotAReply;
}

// Looks through the bytes received for the reply. Every position is a possible start: a
// garbage byte or a torn frame before the reply must not hide it, nor must a false start whose
// announced length runs past the reply. Bytes before the first position that may still become
// the reply are dropped, so the buffer holds at most one reply's worth beyond that start.
std::optional<Bytes> findReply(Bytes& buffer, const module::Expectation& expected) {
    std::optional<std::size_t> firstOpen;
    Bytes reply;
    for (std::size_t at = 0; at < buffer.size(); ++at) {
        const Candidate candidate = candidateAt(buffer, at, expected, reply);
        if (candidate == Candidate::Reply) return reply;
        if (candidate == Candidate::Incomplete && !firstOpen) firstOpen = at;
    }
    buffer.erase(buffer.begin(),
                 buffer.begin() + static_cast<std::ptrdiff_t>(firstOpen.value_or(buffer.size())));
    return std::nullopt;
}

// What has come back since the request. With local echo the request's own bytes are held back
// from the start of it; once a byte differs from the request, the bytes held were no echo (on a
// line that does not echo, the answer begins with the request's station and function too) and go
// back in front of it, with everything after.
class IncomingBytes {
public:
    IncomingBytes(const Bytes& request, bool localEcho) : request_(request), echoing_(localEcho) {}

    void take(std::uint8_t byte) {
        if (echoing_ && echoed_ < request_.size() && byte == request_[echoed_]) {
            ++echoed_;
            return;
        }
        if (echoing_ && echoed_ < request_.size()) {
            buffer_.insert(buffer_.end(), request_.begin(),
                           request_.begin() + static_cast<std::ptrdiff_t>(echoed_));
        }
        echoing_ = false;
        buffer_.push_back(byte);
        heard_ = true;
    }

    // The bytes that may hold the reply; findReply drops those that cannot.
    Bytes& buffer() { return buffer_; }

    // Whether anything but the request's whole echo has come, kept even when findReply has
    // dropped it. An echo under way counts: on a line that does not echo it is the answer's start.
    bool heardAnything() const {
        return heard_ || (echoing_ && echoed_ > 0 && echoed_ < request_.size());
    }

private:
    const Bytes& request_;
    Bytes buffer_;
    std::size_t echoed_ = 0;
    bool echoing_;
    bool heard_ = false;
};

}  // namespace

ReplyExchange::ReplyExchange(SerialLibrary& library, int port, const TickSource& ticks)
    : library_(library), port_(port), ticks_(ticks) {}

void ReplyExchange::setTrafficObserver(TrafficObserver observer) {
    observer_ = std::move(observer);
}

ReplyExchange::Result ReplyExchange::transact(const Bytes& request, std::uint32_t timeoutMs,
                                              std::optional<std::uint32_t> firstByteDeadlineMs) {
    const auto expected = module::expectationOf(request);
    if (!expected) return {Outcome::PortFailed, {}, sio::kBadParameter};
    if (Result failed = send(request); failed.outcome == Outcome::PortFailed) return failed;
    return collect(*expected, request, timeoutMs, firstByteDeadlineMs);
}

// Discards what a previous exchange or a probe at another rate left, then writes the request.
ReplyExchange::Result ReplyExchange::send(const Bytes& request) {
    if (const int discarded = library_.discardInput(port_); discarded < 0) {
        return {Outcome::PortFailed, {}, discarded};
    }
    const int length = static_cast<int>(request.size());
    const int written = library_.sio_write(port_, request.data(), length);
    if (written != length) {
        // A short write is one the write timeout cut off.
        return {Outcome::PortFailed, {}, written < 0 ? written : sio::kWriteTimeout};
    }
    if (observer_) observer_(true, request);
    return {Outcome::Answer, {}, 0};
}

ReplyExchange::Result ReplyExchange::collect(const module::Expectation& expected,
                                             const Bytes& request, std::uint32_t timeoutMs,
                                             std::optional<std::uint32_t> firstByteDeadlineMs) {
    const std::uint32_t start = ticks_.GetTickCount();
    IncomingBytes incoming(request, localEcho_);
    std::array<std::uint8_t, 256> chunk{};
    for (;;) {
        if (auto reply = findReply(incoming.buffer(), expected)) {
            if (observer_) observer_(false, *reply);
            const bool answer = module::judgeReply(*reply, expected) == Verdict::Answer;
            return {answer ? Outcome::Answer : Outcome::Exception, std::move(*reply), 0};
        }
        // Past the first-byte deadline, a reply not yet begun could no longer be whole in time.
        const std::uint32_t end = firstByteDeadlineMs && !incoming.heardAnything()
                                      ? std::min(timeoutMs, *firstByteDeadlineMs)
                                      : timeoutMs;
        const std::uint32_t elapsed = ticks_.GetTickCount() - start;
        if (elapsed >= end) return {Outcome::Timeout, {}, 0};
        const std::uint32_t left = std::min<std::uint32_t>(end - elapsed, INT32_MAX);
        const int ready = library_.waitReadable(port_, static_cast<std::int32_t>(left));
        if (ready == sio::kCancelled) return {Outcome::Cancelled, {}, 0};
        if (ready < 0) return {Outcome::PortFailed, {}, ready};
        if (ready == 0) continue;
        const int n = library_.sio_read(port_, chunk.data(), static_cast<int>(chunk.size()));
        if (n < 0) return {Outcome::PortFailed, {}, n};
        for (int i = 0; i < n; ++i) incoming.take(chunk[static_cast<std::size_t>(i)]);
    }
}

int ReplyExchange::waitForQuiet(std::uint32_t quietMs, std::uint32_t limitMs) {
    const std::uint32_t start = ticks_.GetTickCount();
    std::array<std::uint8_t, 256> chunk{};
    for (;;) {
        const std::uint32_t elapsed = ticks_.GetTickCount() - start;
        if (elapsed >= limitMs) return sio::kOk;
        const std::uint32_t wait =
            std::min({quietMs, limitMs - elapsed, static_cast<std::uint32_t>(INT32_MAX)});
        const int ready = library_.waitReadable(port_, static_cast<std::int32_t>(wait));
        if (ready <= 0) return ready;  // quiet (0), or a failure
        const int n = library_.sio_read(port_, chunk.data(), static_cast<int>(chunk.size()));
        if (n < 0) return n;
    }
}

}  // namespace zarvel
