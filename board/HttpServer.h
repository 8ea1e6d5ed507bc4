#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "board/Board.h"
#include "board/BoardFailure.h"
#include "board/ListenAddress.h"
#include "records/DatabaseLocation.h"

struct MHD_Daemon;

// The board's HTTP and HTTPS, on GNU libmicrohttpd: its limits (connections, idle time, memory
// per connection), TLS and Basic authentication, around the answers of a Board.
namespace zarvel::board {

class Users;

// The limits every client is held to.
constexpr int kMostConnections = 256;             // more are refused at once, never queued
constexpr unsigned kIdleSeconds = 30;             // a connection that sends nothing is closed
constexpr qsizetype kLongestRequestLine = 8192;   // longer: 414
constexpr qsizetype kLongestHeaders = 8192;       // the header fields together; longer: 431
constexpr qsizetype kLargestIgnoredBody = 65536;  // a larger body is refused (413) unread

struct ServerSettings {
    ListenAddress listen;
    QByteArray tlsCertificate;  // PEM; both empty for plain HTTP
    QByteArray tlsKey;
    Users* users = nullptr;  // null: no credentials asked
    records::DatabaseLocation database;
};

class HttpServer {
public:
    // Listens and serves on threads of its own. It fails with why it cannot (the port in use,
    // a certificate or key that cannot be used).
    static OrFailure<std::unique_ptr<HttpServer>> start(const ServerSettings& settings,
                                                        Board board);

    // Answers the requests still waiting (503), closes every connection and stops.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // "http://127.0.0.1:8470/", with the port really listened on.
    QString url() const;

    struct Impl;

private:
    explicit HttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zarvel::board
