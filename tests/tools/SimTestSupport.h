#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zarvel::sim::testing {

// A fresh temporary folder made the configuration home (XDG_CONFIG_HOME) for its lifetime, so
// that the ports folder is private to the test; removed again with everything in it.
class PrivateConfigHome {
public:
    PrivateConfigHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zarvel-sim-test-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~PrivateConfigHome() {
        if (saved_.empty()) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PrivateConfigHome(const PrivateConfigHome&) = delete;
    PrivateConfigHome& operator=(const PrivateConfigHome&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path portEntry(int n) const {
        return dir_ / "zarvel-console" / "ports" / ("COM" + std::to_string(n));
    }

private:
    std::filesystem::path dir_;
    std::string saved_;
};

}  // namespace zarvel::sim::testing
