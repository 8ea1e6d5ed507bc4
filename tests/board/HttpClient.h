#pragma once

#include <QByteArray>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QSslSocket;

// The tests' own HTTP/1.1 client, over plain TCP or TLS (QSslSocket), that shows what the board
// sends: one connection, requests written as raw bytes, responses read whole.
namespace zarvel::testing {

struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string header(const std::string& lowerCaseName) const;
};

class HttpConnection {
public:
    // To 127.0.0.1:port; with a CA certificate (PEM), over TLS, the board's certificate checked
    // against it for the address 127.0.0.1.
    explicit HttpConnection(int port, const QByteArray& caCertificate = {});
    ~HttpConnection();

    bool connected() const { return connected_; }
    void send(const QByteArray& bytes);
    // "GET target HTTP/1.1" with Host and the extra header lines ("Name: value\r\n" each).
    void request(const std::string& method, const std::string& target,
                 const std::string& extraHeaders = {}, const std::string& body = {});
    // The next response whole (HEAD's without a body); empty when the connection closed first or
    // nothing came within the bound.
    std::optional<HttpResponse> response(bool head = false, int timeoutMs = 30000);
    // Whether the server closes the connection within the bound, with nothing more sent.
    bool closedWithin(int timeoutMs);
    // Whether anything (bytes, or the close) comes within the bound.
    bool somethingWithin(int timeoutMs);

private:
    bool fill(int timeoutMs);
    std::unique_ptr<QSslSocket> socket_;
    QByteArray pending_;
    bool connected_ = false;
    bool closed_ = false;
};

// One request on a connection of its own.
std::optional<HttpResponse> httpGet(int port, const std::string& target,
                                    const std::string& extraHeaders = {},
                                    const QByteArray& caCertificate = {});

// "Authorization: Basic ...\r\n"
std::string basicAuthorization(const std::string& name, const std::string& password);

}  // namespace zarvel::testing
