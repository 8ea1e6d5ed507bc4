#pragma once

#include <QJsonObject>

namespace zarvel::bench {

// The ten settings a real attempt carries before and after, as `get --json` prints them.
inline QJsonObject sampleSettings(int randomId, int serialBaud = 115200, int canBaud = 250000) {
    return {{"frame-id", 1},
            {"serial-baud", serialBaud},
            {"can-baud", canBaud},
            {"random-id", randomId},
            {"serial-stop-bits", "1"},
            {"serial-parity", "none"},
            {"work-mode", "transparent"},
            {"can-reply-timeout", 100},
            {"can-frame-type", "standard"},
            {"can-frame-format", "data"}};
}

}  // namespace zarvel::bench
