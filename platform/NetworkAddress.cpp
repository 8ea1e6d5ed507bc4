#include "platform/NetworkAddress.h"

#include <fstream>
#include <limits>
#include <system_error>

#include "platform/PortPaths.h"
#include "platform/WholeNumber.h"

namespace zarvel {

namespace {

// The schemes are compared case-sensitively as prefixes, and the one that matches sets Kind.
constexpr std::string_view kRawScheme = "tcp://";
constexpr std::string_view kRfc2217Scheme = "rfc2217://";
// An entry holding an address is one short line; anything larger is not one.
constexpr std::uintmax_t kLargestEntryBytes = 512;
// The longest host name the resolver takes (RFC 1035).
constexpr std::size_t kLongestHostName = 253;

// The reason, its parts (texts and the user's words) joined in order. Appending each part to one
// string also leaves GCC 12 nothing to say at -O2, where prepending a literal to a temporary
// string draws a false -Wrestrict warning from inside the standard library.
template <typename... Parts>
AddressError error(const Parts&... parts) {
    // The fold expression appends the parts left to right, whether they are literals or
    // string_views of the user's text.
    std::string reason;
    (reason.append(parts), ...);
    return AddressError{std::move(reason)};
}

bool isHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool isIpv6Character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.' || c == '%';
}

// HOST and PORT of "HOST:PORT" with an IPv6 host in brackets, or the reason it does not split.
OrFailure<std::pair<std::string, std::string_view>, AddressError> splitHostPort(
    std::string_view rest) {
    // For "[::1]:4001", close is 4, the host is "::1", rest[5] is ':' and the port text is "4001".
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return error("the IPv6 address lacks its closing ']'");
        const std::string_view host = rest.substr(1, close - 1);
        // At least one colon is required inside the brackets, so "[abc]:80" is rejected.
        if (host.empty() || host.find(':') == std::string_view::npos) {
            return error("'[", host, "]' is not an IPv6 address");
        }
        for (const char c : host) {
            if (!isIpv6Character(c)) return error("'[", host, "]' is not an IPv6 address");
        }
        // Rejects "[::1]" with nothing after it, and "[::1]x80", where something other than a
        // colon follows.
        if (close + 1 >= rest.size() || rest[close + 1] != ':') {
            return error("the port is missing after the host (HOST:PORT)");
        }
        return std::pair{std::string(host), rest.substr(close + 2)};
    }
    // rfind splits at the last colon, so "::1:80" leaves host "::1"; the colon still inside the
    // host then draws the bracket message.
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
        return error("the port is missing after the host (HOST:PORT)");
    }
    const std::string_view host = rest.substr(0, colon);
    if (host.find(':') != std::string_view::npos) {
        return error("an IPv6 address must be written in brackets, as in [::1]:PORT");
    }
    // ":80" splits into an empty host.
    if (host.empty()) return error("the host is missing (HOST:PORT)");
    if (host.size() > kLongestHostName) return error("the host name is too long");
    for (const char c : host) {
        if (!isHostNameCharacter(c)) {
            return error("'", host, "' is not a host name or address");
        }
    }
    return std::pair{std::string(host), rest.substr(colon + 1)};
}

OrFailure<std::uint16_t, AddressError> parsePort(std::string_view text) {
    if (text.empty()) return error("the port is missing after the host (HOST:PORT)");
    if (!isWholeNumberText(text)) return error("port '", text, "' is not a number");
    const auto port = readWholeNumber(text, std::numeric_limits<std::uint16_t>::max());
    // Text of digits only that readWholeNumber gives no value for under the 65535 cap, or the
    // value 0, is reported as outside the range.
    if (!port || *port < 1) return error("port ", text, " is outside 1-65535");
    return static_cast<std::uint16_t>(*port);
}

// Strips spaces, tabs, CR and LF from both ends, so "  x\n" gives "x" and all-blank text gives an
// empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::string NetworkAddress::text() const {
    const std::string scheme(kind == Kind::Rfc2217 ? kRfc2217Scheme : kRawScheme);
    const bool ipv6 = host.find(':') != std::string::npos;
    return scheme + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Checks the prefix only; parseNetworkAddress may still reject the rest.
bool looksLikeNetworkAddress(std::string_view text) {
    return text.starts_with(kRawScheme) || text.starts_with(kRfc2217Scheme);
}

OrFailure<NetworkAddress, AddressError> parseNetworkAddress(std::string_view text) {
    NetworkAddress address;
    std::string_view rest;
    if (text.starts_with(kRawScheme)) {
        address.kind = NetworkAddress::Kind::RawTcp;
        rest = text.substr(kRawScheme.size());
    } else if (text.starts_with(kRfc2217Scheme)) {
        address.kind = NetworkAddress::Kind::Rfc2217;
        rest = text.substr(kRfc2217Scheme.size());
    } else {
        return error("'", text,
                     "' is not a network address (tcp://HOST:PORT or rfc2217://HOST:PORT)");
    }
    if (rest.find('/') != std::string_view::npos) {
        return error("nothing may follow the port (HOST:PORT)");
    }
    auto split = splitHostPort(rest);
    if (const AddressError* failed = failureIn(split)) return *failed;
    // The bindings refer into split, and host is moved out only once the port has parsed.
    auto& [host, portText] = std::get<0>(split);
    auto port = parsePort(portText);
    if (const AddressError* failed = failureIn(port)) return *failed;
    address.host = std::move(host);
    address.port = std::get<std::uint16_t>(port);
    return address;
}

std::optional<NetworkAddress> networkAddressForPort(int port) {
    // A number outside the port range gives nothing before any file is touched.
    if (port < kLowestPortNumber || port > kHighestPortNumber) return std::nullopt;
    const auto entry = portsFolderEntry(port);
    if (entry.empty()) return std::nullopt;
    std::error_code ec;
    // symlink_status: a link is a local port even when it points at a regular file.
    const auto status = std::filesystem::symlink_status(entry, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    // On error file_size returns the largest uintmax_t, so a failed size check also fails the size
    // test, as does an entry over 512 bytes.
    if (std::filesystem::file_size(entry, ec) > kLargestEntryBytes || ec) return std::nullopt;
    std::ifstream in(entry, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = parseNetworkAddress(trimmed(content));
    // Content that does not parse gives nothing, the same as no entry.
    if (auto* address = std::get_if<NetworkAddress>(&parsed)) return std::move(*address);
    return std::nullopt;
}

}  // namespace zarvel
