#pragma once

#include <sys/socket.h>

#include <QHostAddress>
#include <QString>

#include "board/BoardFailure.h"

// Where the board listens: an IP address (IPv6 in brackets) and a port, never a name, so that
// what it is exposed to is plain from its command line.
namespace zarvel::board {

struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;

    bool loopback() const { return host.isLoopback(); }

    // "127.0.0.1:8470", "[::1]:8470": as in the board's address, with the port given.
    QString text(quint16 actualPort) const;

    // The socket address to bind; its length is returned.
    socklen_t toSockaddr(sockaddr_storage& address) const;
};

// "HOST:PORT", "[IPV6]:PORT". It fails when it is neither.
OrFailure<ListenAddress> parseListenAddress(const QString& text);

}  // namespace zarvel::board
