#pragma once

#include <filesystem>
#include <stdexcept>

#include "platform/PortPaths.h"

namespace zarvel::sim {

class PortLinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The entry COM<n> of the ports folder, a link to the device the simulator serves, for as long
// as this object lives. It never replaces or removes an entry it did not make.
class PortLink {
public:
    // Creates the folder when needed. Throws PortLinkError when n is outside the port numbers, the
    // ports folder is unknown, COM<n> already exists or the link cannot be made.
    PortLink(int comNumber, const std::filesystem::path& device);
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    const std::filesystem::path& path() const { return link_; }

private:
    std::filesystem::path link_;
    std::filesystem::path device_;
};

}  // namespace zarvel::sim
