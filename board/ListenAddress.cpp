/*
 * Parses the --listen value into an IP address and port, and turns one back into text for messages
 * and into a socket address to bind. The host must be a literal address: IPv6 only in brackets and
 * IPv4 only without them. A name is refused. A failure comes back as a message that names the flag
 * and the text given.
 */
#include "board/ListenAddress.h"

#include <netinet/in.h>

#include <QRegularExpression>
#include <cstring>

namespace zarvel::board {

QString ListenAddress::text(quint16 actualPort) const {
    const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol
                              ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                              : host.toString();
    return QStringLiteral("%1:%2").arg(shown).arg(actualPort);
}

socklen_t ListenAddress::toSockaddr(sockaddr_storage& address) const {
    // Zeroing first leaves sin6_flowinfo and every padding byte at 0.
    std::memset(&address, 0, sizeof address);
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        // The scope is the zone after % in a link-local address, such as 2 in fe80::1%2. A named
        // zone converts to 0.
        v6->sin6_scope_id = host.scopeId().toUInt();
        return sizeof(sockaddr_in6);
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    // toIPv4Address returns host order, hence htonl.
    v4->sin_addr.s_addr = htonl(host.toIPv4Address());
    return sizeof(sockaddr_in);
}

OrFailure<ListenAddress> parseListenAddress(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\[([^\\]]+)\\]|([^:\\[\\]]+)):(\\d{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    const QString bad = QStringLiteral(
                            "--listen: \"%1\" is not HOST:PORT with HOST an IP address "
                            "(IPv6 in brackets, as in [::1]:8470)")
                            .arg(text);
    if (!match.hasMatch()) return Failure{bad};
    const bool bracketed = !match.captured(2).isEmpty();
    const QString hostText = bracketed ? match.captured(2) : match.captured(3);
    ListenAddress address;
    if (!address.host.setAddress(hostText)) {
        return Failure{
            QStringLiteral("--listen: \"%1\" is not an IP address (give an address, not a name)")
                .arg(hostText)};
    }
    if (bracketed != (address.host.protocol() == QAbstractSocket::IPv6Protocol))
        return Failure{bad};
    // The pattern lets up to five digits through, so 99999 reaches the check below. 0 is accepted.
    const uint port = match.captured(4).toUInt();
    if (port > 65535) return Failure{QStringLiteral("--listen: port %1 is above 65535").arg(port)};
    address.port = quint16(port);
    return address;
}

}  // namespace zarvel::board
