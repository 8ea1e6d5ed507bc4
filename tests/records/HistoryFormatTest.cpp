/*
 * Checks the text forms of one attempt record: the JSON object from attemptJson, the CSV header
 * and row from historyCsvHeader and attemptCsvRow, and the parsing of a random id and of a time.
 * Most tests start from fullAttempt, change or clear one or two fields, and compare the whole
 * output string. Comparing whole strings fixes the column order, the quoting and the null handling
 * all at once. The parsing tests run tables of accepted and refused inputs. The time table is run
 * under a non-UTC TZ, and TZ is set back at the end.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTimeZone>

#include "records/HistoryFormat.h"

namespace zarvel::records {
namespace {

// Every field is set, the optional ones too, so tests that clear a field start from a known full
// record. The 120 ms in the time makes the three-digit fraction show in every expected time text.
Attempt fullAttempt() {
    Attempt attempt;
    attempt.time = QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9, 120), QTimeZone::utc());
    attempt.station = QStringLiteral("line-2");
    attempt.port = QStringLiteral("COM3");
    attempt.adapter = QStringLiteral("A10K1234");
    attempt.randomId = 14972;
    attempt.profile = QStringLiteral("line.profile");
    attempt.profileHash = profileHash("serial-baud=115200\n");
    attempt.before = QJsonObject{{"serial-baud", 9600}, {"serial-parity", "none"}};
    attempt.after = QJsonObject{{"serial-baud", 115200}, {"serial-parity", "none"}};
    attempt.result = AttemptResult::Failed;
    attempt.reason = QStringLiteral("verify: serial-parity read \"odd\", expected none");
    attempt.durationMs = 1834;
    return attempt;
}

TEST(HistoryFormatTest, JsonHoldsEveryColumnWithTheRandomIdAsANumber) {
    const QByteArray line =
        QJsonDocument(attemptJson(fullAttempt())).toJson(QJsonDocument::Compact);
    // The keys come out in alphabetical order because a QJsonObject keeps its keys sorted. The CSV
    // keeps its own column order. The profile hash is computed again rather than spelled out, so
    // the test does not depend on the hash's value.
    EXPECT_EQ(line.toStdString(),
              "{\"adapter\":\"A10K1234\","
              "\"after\":{\"serial-baud\":115200,\"serial-parity\":\"none\"},"
              "\"before\":{\"serial-baud\":9600,\"serial-parity\":\"none\"},"
              "\"duration-ms\":1834,\"port\":\"COM3\","
              "\"profile\":\"line.profile\",\"profile-hash\":\"" +
                  profileHash("serial-baud=115200\n").toStdString() +
                  "\",\"random-id\":14972,"
                  "\"reason\":\"verify: serial-parity read \\\"odd\\\", expected none\","
                  "\"result\":\"failed\",\"station\":\"line-2\","
                  "\"time\":\"2026-12-14T08:05:09.120Z\"}");
}

// An unset optional field must be distinguishable from an empty one. In JSON it is null. In CSV it
// is an empty cell.
TEST(HistoryFormatTest, UnknownPartsAreNullInJsonAndEmptyInCsv) {
    Attempt attempt = fullAttempt();
    attempt.randomId.reset();
    attempt.before.reset();
    attempt.after.reset();
    attempt.reason.reset();
    attempt.result = AttemptResult::Interrupted;
    const QJsonObject json = attemptJson(attempt);
    for (const char* key : {"random-id", "before", "after", "reason"}) {
        EXPECT_TRUE(json.value(QLatin1String(key)).isNull()) << key;
    }
    // The empty random-id cell sits between the adapter and the profile. Reason, before and after
    // are the three empty cells before the duration.
    EXPECT_EQ(attemptCsvRow(attempt).toStdString(),
              "2026-12-14T08:05:09.120Z,line-2,COM3,A10K1234,,line.profile," +
                  attempt.profileHash.toStdString() + ",interrupted,,,,1834");
}

// The header fixes the CSV order, which differs from the JSON's sorted keys. A cell holding a
// comma or a double quote is wrapped in double quotes, and each quote inside is doubled. The
// before and after cells are the compact JSON text, so they are always quoted.
TEST(HistoryFormatTest, CsvHasTheJsonColumnsAndQuotesWhatNeedsIt) {
    EXPECT_EQ(historyCsvHeader().toStdString(),
              "time,station,port,adapter,random-id,profile,profile-hash,result,reason,before,"
              "after,duration-ms");
    Attempt attempt = fullAttempt();
    attempt.station = QStringLiteral("line 2, east");
    EXPECT_EQ(attemptCsvRow(attempt).toStdString(),
              "2026-12-14T08:05:09.120Z,\"line 2, east\",COM3,A10K1234,14972,line.profile," +
                  attempt.profileHash.toStdString() +
                  ",failed,\"verify: serial-parity read \"\"odd\"\", expected none\","
                  "\"{\"\"serial-baud\"\":9600,\"\"serial-parity\"\":\"\"none\"\"}\","
                  "\"{\"\"serial-baud\"\":115200,\"\"serial-parity\"\":\"\"none\"\"}\",1834");
}

// A cell a spreadsheet would run as a formula is shown as text; the quoting still holds.
TEST(HistoryFormatTest, CsvCellsThatLookLikeFormulasStartWithAQuote) {
    // Each case pairs a station name with its expected cell. A name starting with =, +, -, @, tab
    // or carriage return gets a leading apostrophe. The result is then quoted if it needs quoting.
    // "=1,2" becomes '=1,2, which is then quoted for its comma. A tab cell stays unquoted and a
    // carriage-return cell is quoted. An = later in the text, as in "line=2", changes nothing, and
    // an empty name stays an empty cell.
    const struct {
        const char* station;
        const char* cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tline", "'\tline"},
        {"\rline", "\"'\rline\""},
        {"=1,2", "\"'=1,2\""},
        {"line=2", "line=2"},
        {"line-2", "line-2"},
        {"", ""},
    };
    for (const auto& c : cases) {
        Attempt attempt = fullAttempt();
        attempt.station = QString::fromUtf8(c.station);
        const std::string row = attemptCsvRow(attempt).toStdString();
        const std::string expectedStart =
            "2026-12-14T08:05:09.120Z," + std::string(c.cell) + ",COM3,";
        // Only the start of the row is compared: time, station cell and the following port. A
        // station cell that ate or doubled a separator would shift COM3 and fail here.
        EXPECT_EQ(row.substr(0, expectedStart.size()), expectedStart) << c.station;
    }
    // The apostrophe rule holds for the other text columns as well, shown here on the reason.
    Attempt attempt = fullAttempt();
    attempt.reason = QStringLiteral("-5 V on the line");
    EXPECT_NE(attemptCsvRow(attempt).indexOf(QStringLiteral(",failed,'-5 V on the line,")), -1)
        << attemptCsvRow(attempt).toStdString();
}

// A random id is decimal, or hexadecimal after 0x or 0X in either case, within 0 to 65535. A sign,
// a leading space, bare hex digits, an empty text or a lone 0x is refused. 65536 and 0x10000 are
// one past the range.
TEST(HistoryFormatTest, RandomIdIsDecimalOrHexadecimal) {
    const struct {
        const char* text;
        int expected;  // -1: refused
    } cases[] = {
        {"14972", 14972}, {"0", 0},        {"65535", 65535}, {"0x3A7C", 0x3A7C}, {"0XffFF", 0xFFFF},
        {"65536", -1},    {"0x10000", -1}, {"-1", -1},       {"+5", -1},         {"3A7C", -1},
        {"0x", -1},       {"", -1},        {" 12", -1},
    };
    for (const auto& c : cases) {
        auto parsed = parseRandomId(QString::fromUtf8(c.text));
        if (c.expected < 0) {
            EXPECT_TRUE(std::holds_alternative<Failure>(parsed)) << "\"" << c.text << "\"";
        } else {
            ASSERT_TRUE(std::holds_alternative<std::uint16_t>(parsed)) << c.text;
            EXPECT_EQ(std::get<std::uint16_t>(parsed), c.expected) << c.text;
        }
    }
}

// A time without an offset is taken as UTC, and one with Z or an offset is converted to UTC. For
// example, 01:00-03:30 is 04:30Z. A date alone means midnight, and a space may stand for the T. A
// month of 13, an hour of 25 and other date layouts are refused.
TEST(HistoryFormatTest, TimeIsUtcUnlessItCarriesAnOffset) {
    const struct {
        const char* text;
        const char* utc;  // nullptr: refused
    } cases[] = {
        {"2026-12-14", "2026-12-14T00:00:00.000Z"},
        {"2026-12-14T08:05", "2026-12-14T08:05:00.000Z"},
        {"2026-12-14 08:05:09", "2026-12-14T08:05:09.000Z"},
        {"2026-12-14T08:05:09.120", "2026-12-14T08:05:09.120Z"},
        {"2026-12-14T08:05:09Z", "2026-12-14T08:05:09.000Z"},
        {"2026-12-14T08:05:09+02:00", "2026-12-14T06:05:09.000Z"},
        {"2026-12-14T01:00-03:30", "2026-12-14T04:30:00.000Z"},
        {"2026-13-01", nullptr},
        {"14.12.2026", nullptr},
        {"yesterday", nullptr},
        {"2026-12-14T25:00", nullptr},
    };
    // A machine far from UTC shows whether a time without offset is taken as its wall clock.
    const QByteArray savedTz = qgetenv("TZ");
    // Under a zone far from UTC, a parser that read "2026-12-14T08:05" as local wall-clock time
    // would give a different UTC text. That would fail the comparison.
    qputenv("TZ", "Asia/Shanghai");
    for (const auto& c : cases) {
        auto parsed = parseHistoryTime(QString::fromUtf8(c.text));
        if (!c.utc) {
            EXPECT_TRUE(std::holds_alternative<Failure>(parsed)) << c.text;
        } else {
            // Text streamed after an assertion is evaluated only when it fails, so
            // std::get<Failure> runs only when the parse did return a Failure.
            ASSERT_TRUE(std::holds_alternative<QDateTime>(parsed))
                << c.text << ": " << std::get<Failure>(parsed).reason.toStdString();
            EXPECT_EQ(timeText(std::get<QDateTime>(parsed)).toStdString(), c.utc) << c.text;
        }
    }
    qputenv("TZ", savedTz);
}

}  // namespace
}  // namespace zarvel::records
