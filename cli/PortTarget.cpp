#include "cli/PortTarget.h"

#include <filesystem>
#include <system_error>

#include "platform/PortPaths.h"
#include "platform/WholeNumber.h"

namespace zarvel::cli {

namespace {

// The text as the user gave it, in quotes, to begin a message.
std::string quoted(std::string_view text) { return std::string("'").append(text).append("'"); }

// The device a path reaches, links followed; the path itself when it cannot be resolved (a
// dangling ports-folder entry, a device that has gone).
std::string resolvedDevice(const std::filesystem::path& path) {
    std::error_code ec;
    const auto target = std::filesystem::canonical(path, ec);
    return ec ? path.string() : target.string();
}

}  // namespace

PortTarget comTarget(int com) {
    if (auto address = networkAddressForPort(com)) {
        return {com, address->text(), portName(com), std::move(address)};
    }
    return {com, resolvedDevice(devicePathForPort(com)), portName(com), std::nullopt};
}

OrFailure<PortTarget> parsePortTarget(std::string_view text) {
    if (text.starts_with('/'))
        return PortTarget{0, resolvedDevice(std::string(text)), std::string(text), std::nullopt};
    if (looksLikeNetworkAddress(text)) {
        auto parsed = parseNetworkAddress(text);
        if (const AddressError* error = failureIn(parsed)) {
            return Failure{ExitStatus::BadInput, quoted(text) + ": " + error->reason};
        }
        const auto& address = std::get<NetworkAddress>(parsed);
        return PortTarget{0, address.text(), std::string(text), address};
    }
    // A COM number as users type it: "COM3" in any case, or the bare number "3".
    std::optional<int> number = portNumberOfName(text, PortNameLetters::AnyCase);
    if (const auto bare = readWholeNumber(text, kHighestPortNumber); bare && !number) {
        number = static_cast<int>(*bare);
    }
    if (!number || *number < kLowestPortNumber || *number > kHighestPortNumber) {
        return Failure{
            ExitStatus::BadInput,
            quoted(text) + " is not a port: give a COM number from 1 to " +
                std::to_string(kHighestPortNumber) +
                " (3 or COM3), the absolute path of a terminal device, or the address of a "
                "port on a serial device server (tcp://HOST:PORT, rfc2217://HOST:PORT)"};
    }
    return comTarget(*number);
}

}  // namespace zarvel::cli
