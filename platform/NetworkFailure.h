#pragma once

#include <string>

namespace zarvel {

// Why a network port could not be opened or set, or why it stopped working.
struct NetworkFailure {
    enum class Kind {
        None,
        NoAddress,            // the port's ports-folder entry holds no network address
        NameNotResolved,      // the resolver knows no such host, or gave no answer in time
        Refused,              // nothing listens at that port of the host
        Unreachable,          // no route to the host or its network
        TimedOut,             // the host did not answer the connect in time
        ComPortDeclined,      // the server declined Telnet Com Port Control
        NegotiationTimedOut,  // the server did not answer the com port negotiation in time
        SettingNotConfirmed,  // a line setting was not confirmed, or another value was
        ConnectionLost,       // the server closed or reset the connection
        SystemError,          // the operating system refused (out of sockets, ...)
    };

    Kind kind = Kind::None;
    // For the user: what failed. The network library begins it with the address, e.g.
    // "tcp://10.0.0.5:4001: connection refused"; a connection, which knows no port, leaves the
    // address out.
    std::string words;
};

}  // namespace zarvel
