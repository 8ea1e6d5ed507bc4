#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/SerialLibrary.h"

namespace zarvel {

// A port's write timeout from its open until sio_SetWriteTimeouts changes it.
inline constexpr std::int32_t kWriteTimeoutOnOpenMs = 500;

// The ports a serial library holds open, by port number, each entry the library's own record of
// one open port with the port's write timeout in `writeTimeoutMs`. Different ports may be used
// from different threads at once: the table guards the map itself, and an entry's contents belong
// to the thread using that port. Both serial libraries keep their ports so, and answer the write
// timeout's two routines from here.
template <typename Port>
class OpenPortTable {
public:
    // The entry of port `port` while it is open, or nullptr. Map nodes stay where they are while
    // others come and go, so the pointer outlives the lock.
    Port* find(int port) {
        const std::lock_guard guard(lock_);
        const auto it = ports_.find(port);
        return it == ports_.end() ? nullptr : &it->second;
    }

    // Runs `change` on the map with the table locked: for opening, closing and the library's end.
    template <typename Change>
    decltype(auto) locked(Change&& change) {
        const std::lock_guard guard(lock_);
        return change(ports_);
    }

    // sio_GetWriteTimeouts and sio_SetWriteTimeouts.
    int writeTimeout(int port, std::int32_t& timeoutMs) {
        const Port* open = find(port);
        if (!open) return sio::kBadPort;
        timeoutMs = open->writeTimeoutMs;
        return sio::kOk;
    }
    int setWriteTimeout(int port, std::int32_t timeoutMs) {
        Port* open = find(port);
        if (!open) return sio::kBadPort;
        if (timeoutMs < 0) return sio::kBadParameter;
        open->writeTimeoutMs = timeoutMs;
        return sio::kOk;
    }

private:
    std::mutex lock_;
    std::map<int, Port> ports_;
};

}  // namespace zarvel
