#include "platform/DeviceWatcher.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/DeviceIdentity.h"

namespace zarvel {

namespace fs = std::filesystem;

namespace {

// As many links as resolveDeviceNode follows; a longer chain is a loop.
constexpr int kMostLinksFollowed = 40;

// What changes in a watched folder can bring a device or a link to it, take it away, or give
// the node its access rights.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The folder that holds `path`, or when that is missing the nearest folder above it that exists:
// its creation is the first step towards the path's.
fs::path watchableFolderOf(const fs::path& path) {
    fs::path folder = path.parent_path();
    std::error_code ec;
    while (!folder.empty() && folder != folder.root_path() && !fs::is_directory(folder, ec)) {
        folder = folder.parent_path();
    }
    return folder.empty() ? fs::path("/") : folder;
}

// Every folder along the way from `start` to its device node: that of the path itself and of
// each link target, whether the target exists or not.
std::vector<fs::path> foldersAlongTheWay(const fs::path& start) {
    std::vector<fs::path> folders;
    fs::path current = fs::absolute(start).lexically_normal();
    for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
        const fs::path folder = watchableFolderOf(current);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) break;
        current = (current.parent_path() / target).lexically_normal();
    }
    return folders;
}

// One inotify instance watching the folders of the moment. Made afresh before each check, so
// that a link that changed its target is followed into its new folder, and any change after the
// check wakes the wait.
class FolderWatches {
public:
    explicit FolderWatches(const fs::path& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0) return;
        for (const fs::path& folder : foldersAlongTheWay(path)) {
            inotify_add_watch(fd_, folder.c_str(), kFolderEvents);
        }
    }
    ~FolderWatches() {
        if (fd_ >= 0) close(fd_);
    }
    FolderWatches(const FolderWatches&) = delete;
    FolderWatches& operator=(const FolderWatches&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // Rounded up: a wait cut short by the rounding would wake once more for nothing.
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

// udev's monitor of terminal devices: an adapter's arrival and removal, and the moment udev has
// finished setting its node up. Missing where no udev runs (a container); inotify still works.
struct DeviceWatcher::Udev {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;

    Udev() : context(udev_new()) {
        if (!context) return;
        monitor = udev_monitor_new_from_netlink(context, "udev");
        if (!monitor) return;
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0) {
            monitor = udev_monitor_unref(monitor);
        }
    }
    ~Udev() {
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
    }
    int fd() const { return monitor ? udev_monitor_get_fd(monitor) : -1; }
    // Takes every announcement waiting: what they say is checked on the device itself.
    void drain() const {
        if (!monitor) return;
        while (udev_device* device = udev_monitor_receive_device(monitor)) {
            udev_device_unref(device);
        }
    }
};

DeviceWatcher::DeviceWatcher(fs::path path)
    : path_(std::move(path)),
      cancelFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      udev_(std::make_unique<Udev>()) {
    if (cancelFd_ < 0) problem_ = "cannot make the watcher's cancel event";
    const FolderWatches probe(path_);
    if (probe.fd() < 0) problem_ = "cannot watch folders (inotify)";
}

DeviceWatcher::~DeviceWatcher() {
    if (cancelFd_ >= 0) close(cancelFd_);
}

bool DeviceWatcher::present() const {
    const fs::path node = resolveDeviceNode(path_);
    struct stat info {};
    if (node.empty() || ::stat(node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    return ::access(node.c_str(), R_OK | W_OK) == 0;
}

void DeviceWatcher::cancel() {
    const std::uint64_t one = 1;
    // Nothing to do if it fails: the counter is already non-zero, which is all a wait looks at.
    [[maybe_unused]] const ssize_t written = ::write(cancelFd_, &one, sizeof one);
}

DeviceWatcher::Outcome DeviceWatcher::waitUntilPresent(
    std::optional<std::chrono::milliseconds> bound) {
    return waitFor(true, bound);
}

DeviceWatcher::Outcome DeviceWatcher::waitUntilGone(
    std::optional<std::chrono::milliseconds> bound) {
    return waitFor(false, bound);
}

DeviceWatcher::Outcome DeviceWatcher::waitFor(bool wantPresent,
                                              std::optional<std::chrono::milliseconds> bound) {
    const auto deadline =
        std::chrono::steady_clock::now() + bound.value_or(std::chrono::milliseconds(0));
    for (;;) {
        // Watches first, then the check: a change between the two still wakes the poll below.
        const FolderWatches watches(path_);
        pollfd fds[] = {
            {cancelFd_, POLLIN, 0}, {watches.fd(), POLLIN, 0}, {udev_->fd(), POLLIN, 0}};
        if (::poll(fds, 1, 0) > 0) return Outcome::Cancelled;
        if (present() == wantPresent) return Outcome::Reached;
        if (bound && millisecondsUntil(deadline) == 0) return Outcome::TimedOut;
        if (onSleep_) onSleep_();
        const int ready = ::poll(fds, 3, bound ? millisecondsUntil(deadline) : -1);
        // A poll that cannot wait at all (no memory) would spin: the wait gives up as if
        // cancelled rather than burn the processor.
        if (ready < 0 && errno != EINTR) return Outcome::Cancelled;
        if (ready == 0) return Outcome::TimedOut;  // the bound passed with no notice
        if (fds[0].revents & POLLIN) return Outcome::Cancelled;
        if (fds[2].revents & POLLIN) udev_->drain();
    }
}

}  // namespace zarvel
