/*
 * Sends one HTTP/1.1 request to a loopback port and reads the answer within a single deadline.
 * httpRequest builds the request text and writes all of it, then polls and reads. After each read,
 * parse works through everything received so far and says whether the answer is complete: by
 * Content-Length, by a chunked body's zero chunk through unchunked, or by the peer closing the
 * connection. The socket sits in a small owner that closes it on every return path.
 */
#include "tests/support/LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zarvel::testing {

namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
    // SOCK_CLOEXEC keeps the descriptor out of any program executed while it is open.
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Clamps at zero so that poll gets a zero timeout and returns at once; a negative timeout would
// make it wait without limit.
int millisecondsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only spaces and tabs are stripped, and a text made only of them becomes empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The body of a chunked answer joined, once its last chunk is in; nothing while it is not.
std::optional<std::string> unchunked(const std::string& raw) {
    std::string body;
    std::size_t at = 0;
    for (;;) {
        const auto lineEnd = raw.find("\r\n", at);
        if (lineEnd == std::string::npos) return std::nullopt;
        // Each chunk starts with its size in hex on its own line. For example,
        // "5\r\nhello\r\n0\r\n\r\n" gives size 5 and needs 10 bytes in, appends "hello", moves to
        // 10, and then reads size 0 and returns "hello".
        const std::size_t size = std::stoul(raw.substr(at, lineEnd - at), nullptr, 16);
        if (size == 0) return body;
        // The chunk's data and its closing CRLF must both have arrived before it counts; otherwise
        // more must be read.
        if (raw.size() < lineEnd + 2 + size + 2) return std::nullopt;
        body.append(raw, lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

// Parses what was read so far; true once the answer is complete (by its length, its last chunk,
// or the end of the connection when it says neither; an answer to HEAD ends with its head).
bool parse(const std::string& raw, bool ended, bool answersHead, HttpReply& reply) {
    const auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    const std::string head = raw.substr(0, headEnd);
    const auto firstLineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, firstLineEnd);
    const auto space = statusLine.find(' ');
    if (space == std::string::npos) return false;
    // atoi reads the digits after the first space, for example 200 from "HTTP/1.1 200 OK".
    reply.status = std::atoi(statusLine.c_str() + space + 1);
    reply.headers.clear();
    // Each pass starts at the CRLF that ended the previous line. The last header line has no CRLF
    // inside head, so find returns npos there, and that ends the loop.
    for (std::size_t at = firstLineEnd; at != std::string::npos && at < head.size();) {
        const std::size_t start = at + 2;
        const auto end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? end : end - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            // Names are lower-cased so that the lookups below match any case; a repeated header
            // keeps its last value.
            reply.headers[lowerCase(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
        }
        at = end;
    }
    const std::string rest = raw.substr(headEnd + 4);
    // A HEAD answer carries no body even when it states a length, so its head alone completes it.
    if (answersHead) return true;
    // Chunking is checked before Content-Length, so a chunked answer is complete only at its zero
    // chunk.
    if (lowerCase(reply.headers["transfer-encoding"]) == "chunked") {
        const auto body = unchunked(rest);
        if (body) reply.body = *body;
        return body.has_value();
    }
    if (const auto length = reply.headers.find("content-length"); length != reply.headers.end()) {
        const std::size_t size = std::stoul(length->second);
        // Bytes past the stated length are ignored.
        if (rest.size() < size) return false;
        reply.body = rest.substr(0, size);
        return true;
    }
    // With neither a length nor chunking, the body is whatever has arrived, and it is final only
    // once the peer has closed.
    reply.body = rest;
    return ended;
}

}  // namespace

HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                      const std::string& body,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      std::chrono::milliseconds deadline) {
    // Each poll below gets only the time left, so the waits for answer bytes share this one
    // deadline.
    const auto end = Clock::now() + deadline;
    HttpReply reply;
    Socket socket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        reply.problem = std::string("cannot connect: ") + std::strerror(errno);
        return reply;
    }
    // Connection: close makes the server end the connection after its answer, which is what
    // completes an answer that states no length.
    std::string request = method + " " + target +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    // A POST always states its length, 0 for an empty body, so the server knows there is no body
    // to wait for.
    if (!body.empty() || method == "POST") {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    // send may write only part of the request, so the loop continues from the first byte not yet
    // sent.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n =
            ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            reply.problem = std::string("cannot send: ") + std::strerror(errno);
            return reply;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    for (;;) {
        pollfd ready{socket.fd(), POLLIN, 0};
        // A timeout (0) or an error (-1) ends the exchange with status 0 and at most 200 bytes of
        // what did arrive.
        if (::poll(&ready, 1, millisecondsLeft(end)) <= 0) {
            reply.status = 0;
            reply.problem = "no complete answer in time; got: " + raw.substr(0, 200);
            return reply;
        }
        char buffer[16384];
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (n > 0) raw.append(buffer, static_cast<std::size_t>(n));
        // A read of zero or less means the peer closed or recv failed. It is passed on as ended,
        // so an answer with no length can still complete here.
        if (parse(raw, n <= 0, method == "HEAD", reply)) return reply;
        // Once the connection is over, an answer that parse could not complete never will be.
        if (n <= 0) {
            reply.status = 0;
            reply.problem =
                "the connection ended before the answer was complete: " + raw.substr(0, 200);
            return reply;
        }
    }
}

}  // namespace zarvel::testing
