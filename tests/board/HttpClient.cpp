/*
 * A small HTTP/1.1 client for tests, over plain TCP or TLS to 127.0.0.1. The constructor connects,
 * and for TLS completes the handshake, within 10 s. request writes a raw request, and response
 * parses the next reply from pending_, which fill tops up from the socket. Bytes past the end of
 * one reply stay in pending_ for the next, so replies on one connection are read in order. Once
 * fill has set closed_, every later fill returns false at once.
 */
#include "tests/board/HttpClient.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <algorithm>

namespace zarvel::testing {

std::string HttpResponse::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string() : found->second;
}

HttpConnection::HttpConnection(int port, const QByteArray& caCertificate)
    : socket_(std::make_unique<QSslSocket>()) {
    if (caCertificate.isEmpty()) {
        socket_->connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        connected_ = socket_->waitForConnected(10000);
        return;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The given PEM certificates replace the default CA list, so only a board certificate signed
    // by them passes the handshake.
    configuration.setCaCertificates(QSslCertificate::fromData(caCertificate));
    socket_->setSslConfiguration(configuration);
    socket_->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
    connected_ = socket_->waitForEncrypted(10000);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::send(const QByteArray& bytes) {
    socket_->write(bytes);
    socket_->waitForBytesWritten(10000);
}

void HttpConnection::request(const std::string& method, const std::string& target,
                             const std::string& extraHeaders, const std::string& body) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    // Content-Length goes out only with a body; an empty body sends no length header.
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    send(QByteArray::fromStdString(text));
}

// Reads what has come, waiting up to the bound for more; false once the connection closed or
// nothing came.
bool HttpConnection::fill(int timeoutMs) {
    if (closed_) return false;
    if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(timeoutMs)) {
        // A timeout on a live connection returns false but leaves closed_ unset, so a later call
        // may still read.
        closed_ = socket_->state() != QAbstractSocket::ConnectedState;
        return false;
    }
    pending_ += socket_->readAll();
    return true;
}

std::optional<HttpResponse> HttpConnection::response(bool head, int timeoutMs) {
    qsizetype headEnd;
    while ((headEnd = pending_.indexOf("\r\n\r\n")) < 0) {
        if (!fill(timeoutMs)) return std::nullopt;
    }
    HttpResponse response;
    const QList<QByteArray> lines = pending_.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.front().trimmed().split(' ');
    if (statusLine.size() < 2) return std::nullopt;
    // The status is the second word of the status line, e.g. 200 in "HTTP/1.1 200 OK".
    response.status = statusLine[1].toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        // Names are lowercased, and a header repeated later overwrites the earlier value.
        response.headers[lines[i].left(colon).trimmed().toLower().toStdString()] =
            lines[i].mid(colon + 1).trimmed().toStdString();
    }
    pending_.remove(0, headEnd + 4);
    // HEAD replies, 204 and 304 carry no body, so reading stops at the blank line.
    if (head || response.status == 304 || response.status == 204) return response;
    const std::string length = response.header("content-length");
    if (!length.empty()) {
        const qsizetype size = std::stoll(length);
        while (pending_.size() < size) {
            if (!fill(timeoutMs)) return std::nullopt;
        }
        response.body = pending_.left(size).toStdString();
        pending_.remove(0, size);
        return response;
    }
    if (response.header("transfer-encoding") == "chunked") {
        for (;;) {
            qsizetype lineEnd;
            while ((lineEnd = pending_.indexOf("\r\n")) < 0) {
                if (!fill(timeoutMs)) return std::nullopt;
            }
            // Chunk sizes are hexadecimal. "5\r\nhello\r\n" has lineEnd 1 and size 5, so it waits
            // for 1 + 2 + 5 + 2 = 10 bytes before taking the data.
            const qsizetype size = pending_.left(lineEnd).toLongLong(nullptr, 16);
            while (pending_.size() < lineEnd + 2 + size + 2) {
                if (!fill(timeoutMs)) return std::nullopt;
            }
            response.body += pending_.mid(lineEnd + 2, size).toStdString();
            pending_.remove(0, lineEnd + 2 + size + 2);
            if (size == 0) return response;
        }
    }
    // With neither a length nor chunking, the body is whatever arrives until the connection closes
    // or the bound passes with nothing new.
    while (fill(timeoutMs)) {
    }
    response.body = pending_.toStdString();
    pending_.clear();
    return response;
}

bool HttpConnection::closedWithin(int timeoutMs) {
    while (fill(timeoutMs)) {
        // Any byte that arrives means the server answered instead of closing.
        if (!pending_.isEmpty()) return false;
    }
    return closed_;
}

bool HttpConnection::somethingWithin(int timeoutMs) {
    if (!pending_.isEmpty() || closed_) return true;
    return fill(timeoutMs) || closed_;
}

std::optional<HttpResponse> httpGet(int port, const std::string& target,
                                    const std::string& extraHeaders,
                                    const QByteArray& caCertificate) {
    HttpConnection connection(port, caCertificate);
    if (!connection.connected()) return std::nullopt;
    connection.request("GET", target, extraHeaders);
    return connection.response();
}

std::string basicAuthorization(const std::string& name, const std::string& password) {
    // Name and password are joined by ':' and base64-encoded: "a" and "b" give "Basic YTpi".
    return "Authorization: Basic " +
           QByteArray::fromStdString(name + ":" + password).toBase64().toStdString() + "\r\n";
}

}  // namespace zarvel::testing
