#include "cli/PortsFolderChange.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/DeviceIdentity.h"
#include "platform/PortPaths.h"

namespace zarvel::cli {

namespace {

namespace fs = std::filesystem;

Failure badInput(std::string message) { return {ExitStatus::BadInput, std::move(message)}; }

// The device node a DEVICE argument names: a path as it is, a serial number through udev.
std::variant<fs::path, Failure> deviceNamed(const std::string& device) {
    if (device.starts_with('/')) return fs::path(device);
    const std::vector<fs::path> nodes = devicesWithSerialNumber(device);
    if (nodes.empty()) {
        return badInput("'" + device + "' is neither a device path nor the serial number of a " +
                        "USB serial device plugged in now");
    }
    if (nodes.size() > 1) {
        std::string list;
        for (const fs::path& node : nodes) list += (list.empty() ? "" : ", ") + node.string();
        return badInput("serial number " + device + " names several devices (" + list +
                        "): give the one to assign by its path");
    }
    return nodes.front();
}

// The ports-folder entry of a COM number, the folder made when missing.
std::variant<fs::path, Failure> entryFor(int com) {
    const fs::path folder = portsFolder();
    if (folder.empty())
        return Failure{ExitStatus::Failed,
                       "no ports folder: neither XDG_CONFIG_HOME nor HOME is set"};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Failure{ExitStatus::Failed, "cannot make " + folder.string() + ": " + ec.message()};
    return portsFolderEntry(com);
}

bool entryExists(const fs::path& entry) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(entry, ec));
}

std::string linkTarget(const fs::path& entry) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry, ec);
    return ec ? std::string() : target.string();
}

// Points `entry` at `target` in one step: a link made beside it is renamed over it, so the entry
// never is missing or half-made, even when it is replaced.
std::optional<Failure> placeLink(const fs::path& entry, const fs::path& target) {
    const fs::path fresh = entry.parent_path() /
                           ("." + entry.filename().string() + ".new-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove(fresh, ec);
    fs::create_symlink(target, fresh, ec);
    if (!ec) fs::rename(fresh, entry, ec);
    if (!ec) return std::nullopt;
    std::error_code ignored;
    fs::remove(fresh, ignored);
    return Failure{ExitStatus::Failed, "cannot write " + entry.string() + ": " + ec.message()};
}

}  // namespace

std::variant<PortsFolderChange, Failure> assignPort(int com, const std::string& device,
                                                    bool force) {
    const auto named = deviceNamed(device);
    if (const Failure* f = std::get_if<Failure>(&named)) return *f;
    const fs::path& path = std::get<fs::path>(named);
    const auto identity = identifyDevice(path);
    if (!identity || !identity->terminal) {
        return badInput(path.string() + " is not a terminal device" +
                        (identity ? "" : " (it does not exist or is no device)"));
    }

    const auto entryOrFailure = entryFor(com);
    if (const Failure* f = std::get_if<Failure>(&entryOrFailure)) return *f;
    const fs::path& entry = std::get<fs::path>(entryOrFailure);

    PortsFolderChange done;
    done.com = com;
    done.entry = entry.string();
    // The by-id name follows the adapter whichever order adapters were plugged in.
    done.target = identity->usb && !identity->usb->byId.empty() ? identity->usb->byId.string()
                                                                : identity->node.string();
    done.description = describeDevice(*identity);
    if (entryExists(entry)) {
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(entry, ec))) {
            return badInput(entry.string() + " is a folder; remove it by hand");
        }
        if (!force) {
            const std::string old = linkTarget(entry);
            return badInput(portName(com) + " is already assigned" +
                            (old.empty() ? "" : " to " + old) + "; --force replaces it");
        }
        done.replaced = true;
    }
    if (auto failure = placeLink(entry, done.target)) return *failure;
    return done;
}

std::variant<PortsFolderChange, Failure> unassignPort(int com) {
    const fs::path folder = portsFolder();
    const fs::path entry = portsFolderEntry(com);
    const std::string name = portName(com);
    if (entry.empty() || !entryExists(entry)) {
        return badInput(name + " has no entry in the ports folder" +
                        (folder.empty() ? std::string() : " " + folder.string()));
    }
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(entry, ec))) {
        return badInput(entry.string() + " is a folder; remove it by hand");
    }
    PortsFolderChange done;
    done.com = com;
    done.entry = entry.string();
    done.target = linkTarget(entry);
    done.removed = true;
    if (!fs::remove(entry, ec) || ec) {
        return Failure{ExitStatus::Failed, "cannot remove " + entry.string() + ": " + ec.message()};
    }
    return done;
}

QJsonObject changeJson(const PortsFolderChange& change) {
    QJsonObject json{
        {"port", QString::fromStdString(portName(change.com))},
        {"entry", QString::fromStdString(change.entry)},
        {"target", QString::fromStdString(change.target)},
    };
    if (change.removed) {
        json["removed"] = true;
    } else {
        json["description"] = QString::fromStdString(change.description);
        json["replaced"] = change.replaced;
    }
    return json;
}

std::string changeText(const PortsFolderChange& change) {
    const std::string name = portName(change.com);
    if (change.removed) {
        const fs::path now = devicePathForPort(change.com);
        return name + ": removed " + change.entry +
               (change.target.empty() ? "" : " (it pointed at " + change.target + ")") + "; " +
               name + " now reaches " + (now.empty() ? std::string("nothing") : now.string());
    }
    return name + (change.replaced ? ": replaced; " : ": ") + change.entry + " -> " +
           change.target + " (" + change.description + ")";
}

}  // namespace zarvel::cli
