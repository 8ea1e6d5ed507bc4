/*
 * Checks, in order, the framing, a network port with no COM number, a raw TCP server, and any
 * other non-COM name; each case returns advice and stores nothing. Only then does it list ports
 * the way the window does. It finds the port's position in that list and the rate's index. Both
 * are written to the window's INI settings file.
 */
#include "cli/WindowChoice.h"

#include <QSettings>
#include <algorithm>
#include <vector>

#include "cli/SerialLine.h"
#include "module/Rates.h"
#include "platform/PortPaths.h"
#include "serial/cComm.h"

namespace zarvel::cli {

SaveOutcome saveForWindow(const FoundModule& found, SerialLibrary& library,
                          const TickSource& ticks) {
    const std::string what = found.port.name + " at " + std::to_string(found.baud);
    if (found.framing != kFactoryFraming) {
        return {false, "not saved: the window speaks " + kFactoryFraming.text() +
                           " only, and the module answered " + what + " " + found.framing.text() +
                           "; return its serial side to " + kFactoryLine.text() +
                           " with 'zarvel-cli -p " + found.port.name + " -b " +
                           std::to_string(found.baud) + " --parity " +
                           std::string(parityWord(found.framing.parity)) + " --stop-bits " +
                           std::string(found.framing.stopBitsText()) +
                           " reset-comm', then run find --save again"};
    }
    // A network port with a COM number passes this check, so a raw TCP server that has a COM
    // number is still refused below.
    if (!found.port.isComNumber() && found.port.isNetwork()) {
        return {false, "not saved: the window opens COM numbers only; make an entry for " +
                           found.port.device + " with 'zarvel-cli assign COM<n> " +
                           found.port.device + "', then run find --save with -p COM<n>"};
    }
    if (found.port.isRawNetwork()) {
        return {false, "not saved: " + found.port.nameAndDevice() +
                           " is a raw TCP server, whose line rate the window cannot change; "
                           "open it in the window at the server's rate"};
    }
    if (!found.port.isComNumber()) {
        return {false, "not saved: the window opens COM numbers only; make an entry COM<n> for " +
                           found.port.device + " in " + portsFolder().string()};
    }
    // The window's list of openable ports, made the way the window makes it when it opens.
    std::vector<std::int32_t> ports;
    cComm lister(library, ticks);
    // The return is taken as the count of listed ports and trims the vector; a negative return
    // becomes 0, which empties it so the lookup fails.
    ports.resize(static_cast<std::size_t>(std::max(0, lister.GetComPortList(ports))));
    const auto port = std::find(ports.begin(), ports.end(), found.port.com);
    const auto rate = module::rateIndex(found.baud);
    if (port == ports.end() || !rate) {
        return {false, "not saved: " + found.port.name + " cannot be opened now"};
    }
    QSettings settings(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    // The position, not the COM number, is stored: with a list of 1, 3 and 7, COM7 is stored as
    // "2".
    settings.setValue(QLatin1String(kStoredPortIndexKey), QString::number(port - ports.begin()));
    settings.setValue(QLatin1String(kStoredRateIndexKey), QString::number(*rate));
    // `sync` writes the file now, so `status` reports a failed write before success is claimed.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return {false, "not saved: cannot write " + settingsFile().string()};
    }
    return {true, "saved for the window: the next \"打开\" opens " + what};
}

}  // namespace zarvel::cli
