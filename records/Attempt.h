#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

// One attempt at a module, as the records database keeps it.
namespace zarvel::records {

enum class AttemptResult { Ok, Failed, AlreadyDone, Interrupted };

// "ok", "failed", "already-done", "interrupted": the words kept in the database and printed.
QString resultWord(AttemptResult result);
std::optional<AttemptResult> resultFromWord(const QString& word);

struct Attempt {
    QDateTime time;   // when the attempt ended, UTC (kept to the millisecond)
    QString station;  // the station's name
    QString port;     // "COM3"
    QString adapter;  // the adapter's USB serial number, or what else names it; may be empty
    std::optional<std::uint16_t> randomId;  // empty when the module's could not be read
    QString profile;                        // the profile file's name
    QString profileHash;                    // profileHash() of its content
    // The settings as `get --json` prints them under "settings" (name -> value), before and
    // after the attempt; empty when they were not read.
    std::optional<QJsonObject> before;
    std::optional<QJsonObject> after;
    AttemptResult result = AttemptResult::Failed;
    std::optional<QString> reason;
    qint64 durationMs = 0;
};

// A time as the records keep and print it: ISO 8601 in UTC to the millisecond,
// "2026-12-14T08:05:09.120Z". Text of this one width sorts in time order.
QString timeText(const QDateTime& time);

// The hash that identifies a profile by its content: SHA-256 of the file's bytes, as 64
// lower-case hexadecimal digits.
QString profileHash(const QByteArray& content);

}  // namespace zarvel::records
