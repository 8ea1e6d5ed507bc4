#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/OrFailure.h"

namespace zarvel {

// A port on a serial device server: tcp://HOST:PORT carries the serial bytes as they are (the
// line's settings are fixed on the server); rfc2217://HOST:PORT carries them inside a Telnet
// stream through which the server's line is set (Telnet Com Port Control).
struct NetworkAddress {
    enum class Kind { RawTcp, Rfc2217 };

    Kind kind = Kind::RawTcp;
    // A name, an IPv4 address or an IPv6 address (without its brackets).
    std::string host;
    std::uint16_t port = 0;

    // The address written back in the form it is parsed from: scheme, host (IPv6 bracketed), port.
    std::string text() const;

    bool operator==(const NetworkAddress&) const = default;
};

// Why a text is not a network address, in words for the user.
struct AddressError {
    std::string reason;
};

// Reads "tcp://HOST:PORT" or "rfc2217://HOST:PORT": the address, or the reason it is malformed.
OrFailure<NetworkAddress, AddressError> parseNetworkAddress(std::string_view text);

// True when the text starts with one of the two schemes, so that it is meant as a network address
// (and a failure to parse it is a malformed address rather than a device path).
bool looksLikeNetworkAddress(std::string_view text);

// The address that ports-folder entry COM<port> holds: the entry is a small regular file whose
// text (surrounding white space aside) is a network address. Nothing when the entry is missing,
// a symlink or device (a local port), too large, or does not hold a well-formed address.
std::optional<NetworkAddress> networkAddressForPort(int port);

}  // namespace zarvel
