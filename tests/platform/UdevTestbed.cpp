#include "tests/platform/UdevTestbed.h"

#include <umockdev.h>

#include <filesystem>

// The preloaded library comes before the sanitizer's runtime in the list of loaded libraries,
// which the runtime refuses unless told otherwise.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

namespace zarvel::testing {

UdevTestbed::UdevTestbed() : testbed_(umockdev_testbed_new()) {
    // Asked once a test bed exists: the answer is whether /sys is the test bed's.
    if (!umockdev_in_mock_environment()) {
        problem_ = "run under umockdev-wrapper: this test must not see the machine's devices";
        return;
    }
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_file(testbed_, ZARVEL_UDEV_FIXTURE, &error)) {
        problem_ = error ? error->message : "cannot load " ZARVEL_UDEV_FIXTURE;
        if (error) g_error_free(error);
    }
}

UdevTestbed::~UdevTestbed() { g_object_unref(testbed_); }

void UdevTestbed::linkDevice(const std::string& link, const std::string& target) const {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::filesystem::path path = std::filesystem::path(root) / link.substr(1);
    g_free(root);
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
}

void UdevTestbed::announce(const std::string& sysfsPath, const char* action) const {
    umockdev_testbed_uevent(testbed_, sysfsPath.c_str(), action);
}

void UdevTestbed::unplug(const std::string& sysfsPath) const {
    umockdev_testbed_uevent(testbed_, sysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sysfsPath.c_str());
}

}  // namespace zarvel::testing
