/*
 * Lists the COM numbers that reach something and describes each one for the `ports` command.
 * listPorts walks every number in order, test-opening and closing local devices to record the open
 * result. A number whose ports-folder entry holds a network address is listed without connecting
 * when the library says it can be, and probeNetworkPort can later connect it to record
 * reachability. portJson and portText render an entry and send network entries to forms of their
 * own. reasonFor gives a short reason for JSON and hintFor a longer hint for text.
 */
#include "cli/PortList.h"

#include <filesystem>
#include <system_error>

#include "cli/PortTarget.h"
#include "platform/PortPaths.h"
#include "platform/SerialLibrary.h"

namespace zarvel::cli {

namespace {

// Why a port does not open, in a word or two for JSON, and with what to do about it for people.
std::string reasonFor(int openResult) {
    // Only three results get a word of their own; any other failing value, including ones the
    // library adds later, is 'cannot be opened'.
    switch (openResult) {
        case sio::kPortBusy:
            return "busy";
        case sio::kNoPermission:
            return "no permission";
        case sio::kBadPort:
            return "absent";
        default:
            return "cannot be opened";
    }
}

std::string hintFor(int openResult) {
    switch (openResult) {
        case sio::kNoPermission:
            return std::string("no permission: ") + sio::kJoinDialoutWords;
        case sio::kBadPort:
            return "absent: the ports-folder entry leads nowhere";
        default:
            // For other failures the hint is the library's own words for the result.
            return sio::openFailureWords(openResult);
    }
}

bool openable(const PortEntry& port) { return port.openResult == sio::kOk; }

// Unknown breaks out to the shared return after the switch, which also covers any value outside
// the enumeration.
const char* kindName(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::UsbAdapter:
            return "usb-adapter";
        case DeviceKind::CdcAcm:
            return "cdc-acm";
        case DeviceKind::BuiltInUart:
            return "built-in-uart";
        case DeviceKind::PseudoTerminal:
            return "pseudo-terminal";
        case DeviceKind::Unknown:
            break;
    }
    return "unknown";
}

// An empty string becomes JSON null, so a USB field the device did not report shows as null rather
// than as ''.
QJsonValue textOrNull(const std::string& text) {
    return text.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(text));
}

QJsonValue usbJson(const PortEntry& port) {
    // Null for a port with no identity or one that is not a USB device.
    if (!port.identity || !port.identity->usb) return {};
    const UsbIdentity& usb = *port.identity->usb;
    return QJsonObject{
        {"vid", textOrNull(usb.vendorId)},
        {"pid", textOrNull(usb.productId)},
        {"manufacturer", textOrNull(usb.manufacturer)},
        {"product", textOrNull(usb.product)},
        {"serial", textOrNull(usb.serial)},
        {"by-id", textOrNull(usb.byId.string())},
    };
}

}  // namespace

std::vector<PortEntry> listPorts(SerialLibrary& library) {
    std::vector<PortEntry> ports;
    // Read once for the whole walk; an empty path means there is no folder, so no number counts as
    // coming from it.
    const std::filesystem::path folder = portsFolder();
    for (int com = kLowestPortNumber; com <= kHighestPortNumber; ++com) {
        const std::filesystem::path path = devicePathForPort(com);
        if (path.empty()) continue;
        std::error_code ec;
        // A path inside the ports folder is an entry there and is kept even if it leads nowhere,
        // so a dangling or address-holding entry still shows. A path outside the folder must
        // exist; an error from exists counts as absent.
        const bool fromFolder = !folder.empty() && path.parent_path() == folder;
        if (!fromFolder && !std::filesystem::exists(path, ec)) continue;
        // The test open is skipped only when both hold: the library lists the number without
        // opening, and the entry yields an address. Otherwise the entry falls through to the local
        // path below.
        if (fromFolder && library.listedWithoutOpening(com)) {
            if (auto address = networkAddressForPort(com)) {
                PortEntry port;
                port.com = com;
                port.device = address->text();
                port.entry = path.string();
                port.address = std::move(address);
                ports.push_back(port);
                continue;
            }
        }

        // The port is closed straight away; only the open result is kept for the listing.
        const int result = library.sio_open(com);
        library.sio_close(com);
        // A fixed-range node that is no terminal or has no UART behind it is not a port.
        if (result == sio::kBadPort && !fromFolder) continue;
        PortEntry port;
        port.com = com;
        port.device = comTarget(com).device;
        // Only folder entries record their entry path, so JSON shows null for numbers reached by a
        // fixed path.
        if (fromFolder) port.entry = path.string();
        port.identity = identifyDevice(path);
        port.openResult = result;
        ports.push_back(port);
    }
    return ports;
}

// Like the local test open, only the result of the connect is kept; the connection is closed at
// once.
void probeNetworkPort(PortEntry& port, SerialLibrary& library) {
    const int result = library.sio_open(port.com);
    library.sio_close(port.com);
    port.reachable = result == sio::kOk;
    if (*port.reachable) return;
    std::string words = library.failureWords(port.com);
    // When the library's words start with the device text and ': ', that part is cut, because the
    // listing already shows the address next to the reason.
    const std::string prefix = port.device + ": ";
    if (words.starts_with(prefix)) words.erase(0, prefix.size());
    // If no words are left, the result's generic text becomes the reason.
    port.unreachableReason = words.empty() ? sio::resultText(result) : words;
}

namespace {

const char* serverKind(const NetworkAddress& address) {
    return address.kind == NetworkAddress::Kind::Rfc2217 ? "serial device server, RFC 2217"
                                                         : "serial device server, raw TCP";
}

// Called only for entries with an address, which it dereferences. openable and reason stay null
// until a probe; reachable appears only after one, with the same value as openable. kind is always
// 'network' and usb null, so network and local entries share the same keys.
QJsonObject networkPortJson(const PortEntry& port) {
    QJsonObject json{
        {"port", QString::fromStdString(portName(port.com))},
        {"device", QString::fromStdString(port.device)},
        {"entry", port.entry ? QJsonValue(QString::fromStdString(*port.entry)) : QJsonValue()},
        {"openable", port.reachable ? QJsonValue(*port.reachable) : QJsonValue()},
        {"reason", port.reachable && !*port.reachable
                       ? QJsonValue(QString::fromStdString(port.unreachableReason))
                       : QJsonValue()},
        {"kind", "network"},
        {"usb", QJsonValue()},
        {"address", QString::fromStdString(port.address->text())},
    };
    if (port.reachable) json["reachable"] = *port.reachable;
    return json;
}

std::string networkPortText(const PortEntry& port) {
    std::string text = portName(port.com);
    // The name is padded or cut to 8 characters, so the device column lines up with local entries.
    text.resize(8, ' ');
    text += port.address->text() + "  network (" + serverKind(*port.address) + ")";
    // An entry that was never probed shows neither reachable nor unreachable.
    if (port.reachable) {
        text += *port.reachable ? "  reachable" : "  (unreachable: " + port.unreachableReason + ")";
    }
    return text;
}

}  // namespace

QJsonObject portJson(const PortEntry& port) {
    if (port.address) return networkPortJson(port);
    return QJsonObject{
        {"port", QString::fromStdString(portName(port.com))},
        {"device", QString::fromStdString(port.device)},
        {"entry", port.entry ? QJsonValue(QString::fromStdString(*port.entry)) : QJsonValue()},
        {"openable", openable(port)},
        {"reason", openable(port) ? QJsonValue()
                                  : QJsonValue(QString::fromStdString(reasonFor(port.openResult)))},
        {"kind", port.identity ? QJsonValue(kindName(port.identity->kind)) : QJsonValue()},
        {"usb", usbJson(port)},
    };
}

std::string portText(const PortEntry& port) {
    if (port.address) return networkPortText(port);
    std::string text = portName(port.com);
    text.resize(8, ' ');
    text += port.device;
    if (port.identity) text += "  " + describeDevice(*port.identity);
    // Only a port that did not open gets a hint, in parentheses after the device description.
    if (!openable(port)) text += "  (" + hintFor(port.openResult) + ")";
    return text;
}

}  // namespace zarvel::cli
