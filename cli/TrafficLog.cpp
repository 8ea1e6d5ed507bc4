/*
 * Appends frame lines to the --log file. Until `open` succeeds, `frame` does nothing.
 */
#include "cli/TrafficLog.h"

#include <QDateTime>

namespace zarvel::cli {

bool TrafficLog::open(const std::string& path) {
    out_.open(path, std::ios::out | std::ios::app);
    return out_.is_open();
}

std::string TrafficLog::line(const std::string& time, const std::string& port, bool sent,
                             const Bytes& bytes) {
    return time + " " + port + (sent ? " sent " : " received ") + GetHEXString(bytes);
}

void TrafficLog::frame(const std::string& port, bool sent, const Bytes& bytes) {
    if (!out_.is_open()) return;
    // The time is taken before the lock, so two ports' lines can land slightly out of time order.
    const std::string time =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    // The lock keeps whole lines from different ports' threads from mixing.
    const std::lock_guard lock(mutex_);
    out_ << line(time, port, sent, bytes) << '\n' << std::flush;
}

}  // namespace zarvel::cli
