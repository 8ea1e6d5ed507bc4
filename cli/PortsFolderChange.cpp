/*
 * Edits the ports folder, where each COM number's entry is either a symbolic link to a device or a
 * small file holding a network address. assignPort resolves a device argument to a terminal node
 * and links the entry to it, preferring the adapter's by-id name; assignAddress writes the address
 * into a file; unassignPort removes the entry. Both assigning paths create the folder when needed
 * and refuse an existing entry unless forced, and a folder always. They write under a temporary
 * name beside the entry and rename it over the entry, so the entry is the old one or the new one
 * at every moment. Each returns a PortsFolderChange that changeJson and changeText describe.
 */
#include "cli/PortsFolderChange.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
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
OrFailure<fs::path> deviceNamed(const std::string& device) {
    // A path is taken as it stands here; assignPort then checks that it is a terminal.
    if (device.starts_with('/')) return fs::path(device);
    const std::vector<fs::path> nodes = devicesWithSerialNumber(device);
    // Anything else is read as a USB serial number; no match and several matches are both bad
    // input.
    if (nodes.empty()) {
        return badInput("'" + device + "' is neither a device path nor the serial number of a " +
                        "USB serial device plugged in now");
    }
    if (nodes.size() > 1) {
        std::string list;
        // Every matching node is listed, comma-separated, so the user can pick one by path.
        for (const fs::path& node : nodes) list += (list.empty() ? "" : ", ") + node.string();
        return badInput("serial number " + device + " names several devices (" + list +
                        "): give the one to assign by its path");
    }
    return nodes.front();
}

// The ports-folder entry of a COM number, the folder made when missing.
OrFailure<fs::path> entryFor(int com) {
    const fs::path folder = portsFolder();
    if (folder.empty())
        return Failure{ExitStatus::Failed,
                       "no ports folder: neither XDG_CONFIG_HOME nor HOME is set"};
    std::error_code ec;
    // create_directories succeeds when the folder already exists, so ec is set only by a real
    // failure.
    fs::create_directories(folder, ec);
    if (ec)
        return Failure{ExitStatus::Failed, "cannot make " + folder.string() + ": " + ec.message()};
    // The entry path is returned whether or not anything exists there yet.
    return portsFolderEntry(com);
}

bool entryExists(const fs::path& entry) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target has gone still counts as an
    // existing entry.
    return fs::exists(fs::symlink_status(entry, ec));
}

// What an entry points at: a link's target, or the address a file entry holds.
std::string linkTarget(const fs::path& entry, int com) {
    std::error_code ec;
    // read_symlink fails on a regular file, so a file entry falls back to the address read for the
    // number; an empty result means neither could be read.
    const fs::path target = fs::read_symlink(entry, ec);
    if (!ec) return target.string();
    const auto address = networkAddressForPort(com);
    return address ? address->text() : std::string();
}

// Beside the entry, for a new one that is renamed over it.
fs::path freshBeside(const fs::path& entry) {
    // An entry E gets the temporary name '.E.new-' plus the process ID, e.g. '.E.new-4242', in the
    // same folder as E, so two runs do not share a temporary name.
    return entry.parent_path() /
           ("." + entry.filename().native() + ".new-" + std::to_string(::getpid()));
}

// The refusals an existing entry gives: a folder always, anything else without --force.
MaybeFailure refuseExisting(int com, const fs::path& entry, bool force) {
    if (!entryExists(entry)) return std::nullopt;
    std::error_code ec;
    // A folder is refused even with --force, because renaming a link or file over a folder fails.
    if (fs::is_directory(fs::symlink_status(entry, ec))) {
        return badInput(entry.string() + " is a folder; remove it by hand");
    }
    if (force) return std::nullopt;
    // The refusal names the current target when it can be read, otherwise just that the number is
    // assigned.
    const std::string old = linkTarget(entry, com);
    return badInput(portName(com) + " is already assigned" + (old.empty() ? "" : " to " + old) +
                    "; --force replaces it");
}

// Points `entry` at `target` in one step: a link made beside it is renamed over it, so the entry
// never is missing or half-made, even when it is replaced.
MaybeFailure placeLink(const fs::path& entry, const fs::path& target) {
    const fs::path fresh = freshBeside(entry);
    std::error_code ec;
    // A leftover temporary from an earlier failed run is removed first, because create_symlink
    // fails when the name already exists.
    fs::remove(fresh, ec);
    fs::create_symlink(target, fresh, ec);
    if (!ec) fs::rename(fresh, entry, ec);
    if (!ec) return std::nullopt;
    std::error_code ignored;
    // A separate error code is used for the clean-up, so the reported error stays the first one.
    fs::remove(fresh, ignored);
    return Failure{ExitStatus::Failed, "cannot write " + entry.string() + ": " + ec.message()};
}

}  // namespace

OrFailure<PortsFolderChange> assignPort(int com, const std::string& device, bool force) {
    const auto named = deviceNamed(device);
    if (const Failure* f = failureIn(named)) return *f;
    const fs::path& path = std::get<fs::path>(named);
    const auto identity = identifyDevice(path);
    // Only a terminal device is accepted; an empty identity means the path is missing or is no
    // device.
    if (!identity || !identity->terminal) {
        return badInput(path.string() + " is not a terminal device" +
                        (identity ? "" : " (it does not exist or is no device)"));
    }

    // The device is checked before the entry is looked up, so a bad device argument fails before
    // the folder is made.
    const auto entryOrFailure = entryFor(com);
    if (const Failure* f = failureIn(entryOrFailure)) return *f;
    const fs::path& entry = std::get<fs::path>(entryOrFailure);

    PortsFolderChange done;
    done.com = com;
    done.entry = entry.string();
    // The by-id name follows the adapter whichever order adapters were plugged in.
    done.target = identity->usb && !identity->usb->byId.empty() ? identity->usb->byId.string()
                                                                : identity->node.string();
    done.description = describeDevice(*identity);
    // refuseExisting runs before replaced is taken, and replaced is taken before the link is
    // placed: once the link is placed the entry always exists.
    if (auto refused = refuseExisting(com, entry, force)) return *refused;
    done.replaced = entryExists(entry);
    if (auto failure = placeLink(entry, done.target)) return *failure;
    return done;
}

OrFailure<PortsFolderChange> assignAddress(int com, const NetworkAddress& address, bool force) {
    const auto entryOrFailure = entryFor(com);
    if (const Failure* f = failureIn(entryOrFailure)) return *f;
    const fs::path& entry = std::get<fs::path>(entryOrFailure);
    // Refused before anything is built, so a refusal leaves no temporary file behind.
    if (auto refused = refuseExisting(com, entry, force)) return *refused;

    PortsFolderChange done;
    done.com = com;
    done.entry = entry.string();
    done.target = address.text();
    done.description = address.kind == NetworkAddress::Kind::Rfc2217
                           ? "serial device server, RFC 2217"
                           : "serial device server, raw TCP";
    // Read before the rename, for the same reason as in assignPort.
    done.replaced = entryExists(entry);
    done.holdsAddress = true;
    const fs::path fresh = freshBeside(entry);
    std::error_code ec;
    fs::remove(fresh, ec);
    {
        // Holds the address text alone, on one line; the stream is closed at the end of the block
        // before the rename.
        std::ofstream file(fresh, std::ios::trunc);
        file << done.target << '\n';
        file.flush();
        // A stream failure is turned into an error code, so it takes the same clean-up path as a
        // failed rename.
        if (!file) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec) fs::rename(fresh, entry, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
        return Failure{ExitStatus::Failed, "cannot write " + entry.string() + ": " + ec.message()};
    }
    return done;
}

// Nothing is created here; with no folder, portsFolderEntry is empty and the number is reported as
// having no entry.
OrFailure<PortsFolderChange> unassignPort(int com) {
    const fs::path folder = portsFolder();
    const fs::path entry = portsFolderEntry(com);
    const std::string name = portName(com);
    if (entry.empty() || !entryExists(entry)) {
        return badInput(name + " has no entry in the ports folder" +
                        (folder.empty() ? std::string() : " " + folder.native()));
    }
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(entry, ec))) {
        return badInput(entry.string() + " is a folder; remove it by hand");
    }
    PortsFolderChange done;
    done.com = com;
    done.entry = entry.string();
    // The target is read before the entry is removed, since it cannot be read afterwards.
    done.target = linkTarget(entry, com);
    // Only an entry that is not a link and yields an address counts as holding one; a dangling
    // link keeps its link target and stays a link.
    done.holdsAddress = !fs::is_symlink(fs::symlink_status(entry, ec)) && !done.target.empty();
    done.removed = true;
    if (!fs::remove(entry, ec) || ec) {
        return Failure{ExitStatus::Failed, "cannot remove " + entry.string() + ": " + ec.message()};
    }
    return done;
}

// A removal gives removed: true and no description or replaced; an assignment gives the other two
// keys and no removed.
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
        // After removal, the number may still reach a device through its fixed path; 'nothing' is
        // printed when it reaches none.
        const fs::path now = devicePathForPort(change.com);
        return name + ": removed " + change.entry +
               (change.target.empty() ? ""
                                      : (change.holdsAddress ? " (it held " : " (it pointed at ") +
                                            change.target + ")") +
               "; " + name + " now reaches " +
               (now.empty() ? std::string("nothing") : now.string());
    }
    // A link prints as 'entry -> target' and an address file as 'entry holds address', with
    // 'replaced;' after the name when --force replaced an entry.
    return name + (change.replaced ? ": replaced; " : ": ") + change.entry +
           (change.holdsAddress ? " holds " : " -> ") + change.target + " (" + change.description +
           ")";
}

}  // namespace zarvel::cli
