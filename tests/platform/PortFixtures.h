#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarvel::testing {

// A private configuration home for one test: a fresh temporary directory set as
// XDG_CONFIG_HOME (HOME too), so the ports folder is the test's own. Restores both on destruction.
class ScopedConfigHome {
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The ports folder under this home, created on first use.
    std::filesystem::path portsFolder() const;
    // Makes entry COM<port> of the ports folder a symlink to target.
    void linkPort(int port, const std::filesystem::path& target) const;

private:
    std::filesystem::path root_;
    std::optional<std::string> savedXdg_;
    std::optional<std::string> savedHome_;
};

// A pseudo-terminal pair. The test holds the master side, the library opens the slave side
// (the "device") by its path.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    const std::string& devicePath() const { return devicePath_; }

    void write(const std::vector<std::uint8_t>& bytes) const;
    // Reads from the master until `count` bytes have come or the deadline passes.
    std::vector<std::uint8_t> read(
        std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(5)) const;
    // Closes the master side, as when a device is unplugged.
    void unplug();

private:
    int master_ = -1;
    std::string devicePath_;
};

}  // namespace zarvel::testing
