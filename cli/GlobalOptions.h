#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "cli/Framing.h"
#include "cli/PortTarget.h"
#include "module/Rates.h"

namespace zarvel::cli {

// The options every command may take (-p, -b, --parity, --stop-bits, --station, -t, --retries,
// --local-echo, --json, --log), checked by the command line and handed to the command.
struct GlobalOptions {
    std::vector<PortTarget> ports;  // in the order given
    int baud = module::kFactoryRate;
    Framing framing;
    bool lineGiven = false;  // -b, --parity or --stop-bits was given
    int station = 0;
    std::optional<int> timeoutMs;  // empty: the default for the rate
    int retries = 1;
    bool localEcho = false;  // the line sends back every byte sent
    bool json = false;
    QString logFile;
};

}  // namespace zarvel::cli
