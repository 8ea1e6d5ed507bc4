#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zarvel {

// Waits, without polling, until the device behind a port is there again or has gone: an adapter
// unplugged and plugged back in, or a pseudo-terminal whose program ended and started again.
// Woken by the kernel's notices only: udev's announcements of terminal devices, and inotify on
// every folder along the way from the port's path to its device node (the ports folder that
// holds COM<n>, each folder a link there points into, /dev or /dev/pts).
class DeviceWatcher {
public:
    enum class Outcome {
        Reached,    // the device is in the state waited for
        TimedOut,   // the bound passed first
        Cancelled,  // cancel() was called
    };

    // `path` is what the port opens: a ports-folder entry or a device path.
    explicit DeviceWatcher(std::filesystem::path path);
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // Empty when the watcher can wait; otherwise why not (no inotify or eventfd left).
    const std::string& problem() const { return problem_; }

    // Whether the path leads, link by link, to a terminal device this program may open for
    // reading and writing. A new USB device's node appears before udev gives it its group, so
    // "there" waits for the access too.
    bool present() const;

    // Each returns at once when the device already is in that state. Without a bound they wait
    // until it is, or until cancel().
    Outcome waitUntilPresent(std::optional<std::chrono::milliseconds> bound = std::nullopt);
    Outcome waitUntilGone(std::optional<std::chrono::milliseconds> bound = std::nullopt);

    // Ends the wait under way and every later one with Cancelled. Safe from any thread and from
    // a signal handler (one write to an eventfd).
    void cancel();

    // Called on the waiting thread each time the watcher is about to sleep, its watches set: a
    // station can tell the operator it is waiting for the adapter, and a test can change the
    // device exactly then.
    void onSleep(std::function<void()> callback) { onSleep_ = std::move(callback); }

private:
    Outcome waitFor(bool wantPresent, std::optional<std::chrono::milliseconds> bound);

    std::filesystem::path path_;
    int cancelFd_ = -1;
    struct Udev;
    std::unique_ptr<Udev> udev_;
    std::function<void()> onSleep_;
    std::string problem_;
};

}  // namespace zarvel
