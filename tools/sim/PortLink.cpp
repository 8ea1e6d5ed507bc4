#include "tools/sim/PortLink.h"

#include <system_error>

#include "platform/PortPaths.h"

namespace zarvel::sim {

namespace fs = std::filesystem;

PortLink::PortLink(int comNumber, const fs::path& device) : device_(device) {
    // The entry's name comes from the number alone, never from text given by anyone.
    if (comNumber < kLowestPortNumber || comNumber > kHighestPortNumber) {
        throw PortLinkError("COM number " + std::to_string(comNumber) + " is outside " +
                            std::to_string(kLowestPortNumber) + "-" +
                            std::to_string(kHighestPortNumber));
    }
    const fs::path folder = portsFolder();
    if (folder.empty()) {
        throw PortLinkError("no ports folder: neither XDG_CONFIG_HOME nor HOME is set");
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw PortLinkError("cannot create the ports folder " + folder.string() + ": " +
                            ec.message());

    const fs::path link = portsFolderEntry(comNumber);
    // create_symlink fails on any existing entry, a dangling link included, so nothing is
    // replaced even when another program makes the same entry at the same moment.
    fs::create_symlink(device, link, ec);
    if (ec == std::errc::file_exists) {
        throw PortLinkError(link.string() +
                            " already exists; remove it or choose another --com number");
    }
    if (ec) throw PortLinkError("cannot create " + link.string() + ": " + ec.message());
    link_ = link;
}

PortLink::~PortLink() {
    // Someone may have replaced the entry meanwhile; only our own link goes.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(link_, ec)) && fs::read_symlink(link_, ec) == device_) {
        fs::remove(link_, ec);
    }
}

}  // namespace zarvel::sim
