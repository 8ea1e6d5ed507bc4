#pragma once

#include <filesystem>
#include <stdexcept>

namespace zarvel::sim {

// The port numbers the console can open.
inline constexpr int kLowestComNumber = 1;
inline constexpr int kHighestComNumber = 100;

class PortLinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The entry COM<n> of the ports folder, a link to the device the simulator serves, for as long
// as this object lives. It never replaces or removes an entry it did not make.
class PortLink {
public:
    // Creates the folder when needed. Throws PortLinkError when n is outside 1-100, the ports
    // folder is unknown, COM<n> already exists or the link cannot be made.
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
