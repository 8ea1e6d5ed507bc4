// The board's parts that need no server: its reading of queries, languages, addresses and
// command lines, its password hashes and its chart's scale.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "board/BoardOptions.h"
#include "board/BoardQuery.h"
#include "board/HoursChart.h"
#include "board/Language.h"
#include "board/PasswordHash.h"

namespace zarvel::board {
namespace {

// Parses the query text and records a test failure if the parse is refused, yet still returns an
// empty QueryValues so the case goes on and is checked against the defaults.
QueryValues query(const char* text) {
    auto parsed = QueryValues::parse(QByteArray(text));
    EXPECT_TRUE(std::holds_alternative<QueryValues>(parsed)) << text;
    return std::holds_alternative<QueryValues>(parsed) ? std::get<QueryValues>(parsed)
                                                       : QueryValues();
}

// Every case uses the same month and year, so only day and time vary; the minute defaults to 0.
// The result is a UTC instant, which lets expected bounds be compared without any local zone.
QDateTime utc(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), QTimeZone::utc());
}

// Runs with the machine's time zone set to `zone`, as the board would run under TZ.
class TimeZone {
public:
    // Keeps the previous TZ value before setting the new one. tzset makes the C runtime read TZ
    // again, so local-time conversions in the code under test use this zone.
    explicit TimeZone(const char* zone) : saved_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Restores TZ when the guard leaves scope, including when an ASSERT returns early, so later
    // tests do not run under this zone.
    ~TimeZone() {
        qputenv("TZ", saved_);
        tzset();
    }

private:
    QByteArray saved_;
};

// Shanghai is UTC+8 with no daylight saving, so local midnight on the 14th is 16:00 UTC on the
// 13th. An empty query therefore gives that instant as the start and now as the end. Empty values
// count as absent. Bare dates are read as UTC midnight, and equal bounds are accepted. A span of
// 366 days is accepted and 367 days is refused. Reversed bounds and the dotted date form are
// refused.
TEST(BoardQueryTest, ASummaryPeriodDefaultsToTheLocalDayAndIsBounded) {
    const TimeZone shanghai("Asia/Shanghai");
    const QDateTime now = utc(14, 2, 30);  // 10:30 in Shanghai
    const struct {
        const char* query;
        QDateTime since, until;  // invalid: refused
    } cases[] = {
        {"", utc(13, 16), now},
        {"until=2026-12-15T00:00:00%2B08:00", utc(13, 16), utc(14, 16)},
        {"until=2026-12-14T16:00Z", utc(13, 16), utc(14, 16)},
        {"since=2026-12-14T01:00Z", utc(14, 1), now},
        {"since=2026-12-14T08:00+08:00&until=2026-12-14T09:00+08:00", utc(14, 0), utc(14, 1)},
        {"since=2026-12-14&until=2026-12-14", utc(14, 0), utc(14, 0)},
        {"since=&until=", utc(13, 16), now},
        {"since=2026-12-14&until=2026-12-13", {}, {}},
        {"since=2025-12-12&until=2026-12-14", {}, {}},
        {"since=2025-12-13&until=2026-12-14",
         QDateTime(QDate(2025, 12, 13), QTime(0, 0), QTimeZone::utc()), utc(14, 0)},
        {"since=14.12.2026", {}, {}},
    };
    for (const auto& c : cases) {
        auto period = summaryPeriod(query(c.query), now);
        if (!c.since.isValid()) {
            EXPECT_TRUE(std::holds_alternative<Failure>(period)) << c.query;
            continue;
        }
        // The message after << is built only when the assertion fails, so at that point
        // std::get<Failure> reads the alternative the variant then holds.
        ASSERT_TRUE(std::holds_alternative<Period>(period))
            << c.query << ": " << std::get<Failure>(period).reason.toStdString();
        EXPECT_EQ(std::get<Period>(period).since, c.since) << c.query;
        EXPECT_EQ(std::get<Period>(period).until, c.until) << c.query;
    }
}

// A + in the query decodes to a space, and percent-encoded UTF-8 decodes to Chinese text. An empty
// station means no station, and the page defaults to 1. Pages are accepted up to exactly
// 1000000000. Zero, negative, exponent and overflowing pages are refused. An unknown result value
// and a bad or reversed period are refused by attemptSelection itself.
TEST(BoardQueryTest, SelectionsAndPagesAreReadOrRefused) {
    const struct {
        const char* query;
        bool refused;
        const char* station;
        qint64 page;
    } cases[] = {
        {"", false, nullptr, 1},
        {"station=line+2&page=3", false, "line 2", 3},
        {"station=%E7%BA%BF%202", false, "线 2", 1},
        {"result=already-done", false, nullptr, 1},
        {"result=ok&station=", false, nullptr, 1},
        {"page=1000000000", false, nullptr, 1000000000},
        {"page=0", true, nullptr, 0},
        {"page=-1", true, nullptr, 0},
        {"page=1e3", true, nullptr, 0},
        {"page=1000000001", true, nullptr, 0},
        {"page=99999999999999999999", true, nullptr, 0},
        {"result=passed", true, nullptr, 0},
        {"since=2026-12-15&until=2026-12-14", true, nullptr, 0},
        {"until=2026-13-01", true, nullptr, 0},
    };
    for (const auto& c : cases) {
        const QueryValues values = query(c.query);
        auto selection = attemptSelection(values);
        auto page = pageNumber(values);
        // A case counts as refused if either reader refuses it; the expected station and page are
        // then not checked.
        const bool refused =
            std::holds_alternative<Failure>(selection) || std::holds_alternative<Failure>(page);
        EXPECT_EQ(refused, c.refused) << c.query;
        if (refused) continue;
        const auto& station = std::get<records::AttemptSelection>(selection).station;
        EXPECT_EQ(station.has_value(), c.station != nullptr) << c.query;
        if (c.station) {
            EXPECT_EQ(station->toStdString(), c.station) << c.query;
        }
        EXPECT_EQ(std::get<qint64>(page), c.page) << c.query;
    }
    // A repeated key is refused when the query is parsed, before any reader sees it.
    EXPECT_TRUE(std::holds_alternative<Failure>(QueryValues::parse("page=1&page=2")));
}

// A time's offset typed into an address arrives with its + as a space.
TEST(BoardQueryTest, AnOffsetWhosePlusArrivedAsASpaceIsReadAsWritten) {
    // The query is passed unescaped, so its + decodes to a space. The test expects 08:00 at +08:00
    // to be read as 00:00 UTC anyway.
    auto selection = attemptSelection(query("since=2026-12-14T08:00+08:00"));
    ASSERT_TRUE(std::holds_alternative<records::AttemptSelection>(selection));
    EXPECT_EQ(*std::get<records::AttemptSelection>(selection).since, utc(14, 0));
}

// A lang of en or zh wins over the header. An unknown lang such as fr falls back to the header. In
// the header, the highest q among supported languages wins, so zh-TW at 0.6 beats en at 0.5.
// Unsupported tags are skipped, so de-DE with en at 0.3 gives English. A region suffix is ignored.
// An empty header, or one with no supported tag, gives Chinese; english is not read as en.
TEST(LanguageTest, TheQueryWinsThenTheBrowsersRanking) {
    const struct {
        const char* lang;
        const char* acceptLanguage;
        Language chosen;
    } cases[] = {
        {nullptr, "", Language::Chinese},
        {nullptr, "en-US,en;q=0.9", Language::English},
        {nullptr, "zh-CN,zh;q=0.9,en;q=0.8", Language::Chinese},
        {nullptr, "en;q=0.5, zh-TW;q=0.6", Language::Chinese},
        {nullptr, "de-DE, en;q=0.3", Language::English},
        {nullptr, "de-DE", Language::Chinese},
        {nullptr, "english", Language::Chinese},
        {"en", "zh-CN", Language::English},
        {"zh", "en-US", Language::Chinese},
        {"fr", "en-US", Language::English},
    };
    for (const auto& c : cases) {
        const std::optional<QString> lang =
            c.lang ? std::optional(QString::fromLatin1(c.lang)) : std::nullopt;
        EXPECT_EQ(chooseLanguage(lang, c.acceptLanguage), c.chosen)
            << (c.lang ? c.lang : "-") << " / " << c.acceptLanguage;
    }
}

// The chart's gridlines are round counts, no more than four steps reach the busiest hour, and
// the top is never below it; an empty period still has a scale to draw.
TEST(HoursChartTest, TheScaleIsRoundAndReachesTheBusiestHour) {
    // Steps in these cases are 1, 2 or 5 times a power of ten. For 743, a step of 200 reaches 800
    // in four steps. For 801, a step of 200 would need five steps to reach 1000, so the step
    // becomes 500. For 5, a step of 1 would need five steps, so the step is 2 and the top is 6.
    const struct {
        qint64 highest;
        ChartScale scale;
    } cases[] = {
        {0, {1, 1}},       {1, {1, 1}},        {3, {1, 3}},
        {4, {1, 4}},       {5, {2, 6}},        {9, {5, 10}},
        {11, {5, 15}},     {20, {5, 20}},      {21, {10, 30}},
        {100, {50, 100}},  {101, {50, 150}},   {743, {200, 800}},
        {800, {200, 800}}, {801, {500, 1000}}, {12345, {5000, 15000}},
    };
    for (const auto& c : cases) {
        // chartScale is called again only to print the scale it gave when the comparison fails.
        EXPECT_EQ(chartScale(c.highest), c.scale)
            << c.highest << " gives " << chartScale(c.highest).step << " up to "
            << chartScale(c.highest).top;
    }
}

TEST(PasswordHashTest, AHashChecksItsPasswordOnlyAndStatesItsCost) {
    // The text has the form algorithm$iterations$salt$digest, so the cost of 2000 can be read back
    // from it. Hashing the same password twice gives different text because each hash gets its own
    // salt.
    const PasswordHash hash = PasswordHash::of("line 1 supervisor", 2000);
    const QString text = hash.text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("pbkdf2-sha256$2000$"))) << text.toStdString();
    auto parsed = PasswordHash::parse(text);
    ASSERT_TRUE(std::holds_alternative<PasswordHash>(parsed));
    EXPECT_TRUE(std::get<PasswordHash>(parsed).matches("line 1 supervisor"));
    EXPECT_FALSE(std::get<PasswordHash>(parsed).matches("line 1 supervisor "));
    EXPECT_FALSE(std::get<PasswordHash>(parsed).matches(""));
    EXPECT_NE(PasswordHash::of("line 1 supervisor", 2000).text(), text) << "salted";
    // Refused texts here: empty, no separators, a missing digest field, a cost of 10 (below what
    // parse accepts), the sha1 algorithm, and a digest shorter than the others.
    for (const char* bad :
         {"", "plain", "pbkdf2-sha256$2000$c2FsdA==",
          "pbkdf2-sha256$10$c2FsdA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
          "pbkdf2-sha1$2000$c2FsdA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
          "pbkdf2-sha256$2000$c2FsdA==$c2hvcnQ="}) {
        EXPECT_TRUE(std::holds_alternative<Failure>(PasswordHash::parse(QString::fromLatin1(bad))))
            << bad;
    }
    // sameBytes compares content; inputs of different length are unequal.
    EXPECT_TRUE(sameBytes("abc", "abc"));
    EXPECT_FALSE(sameBytes("abc", "abd"));
    EXPECT_FALSE(sameBytes("abc", "abcd"));
}

TEST(BoardOptionsTest, ListeningBeyondThisMachineNeedsCredentialsAndTls) {
    const struct {
        QStringList arguments;
        const char* refusal;  // nullptr: accepted
        const char* listen;
    } cases[] = {
        {{}, nullptr, "127.0.0.1:8470"},
        {{"--listen", "[::1]:9000"}, nullptr, "[::1]:9000"},
        {{"--listen", "127.8.9.10:80", "--users", "u"}, nullptr, "127.8.9.10:80"},
        {{"--listen", "10.0.0.5:8470", "--users", "u", "--tls-cert", "c", "--tls-key", "k"},
         nullptr,
         "10.0.0.5:8470"},
        {{"--listen", "10.0.0.5:8470"}, "missing: --users, --tls-cert, --tls-key", nullptr},
        {{"--listen", "[2001:db8::1]:443", "--tls-cert", "c", "--tls-key", "k"},
         "missing: --users",
         nullptr},
        {{"--listen", "board.example:8470"}, "not an IP address", nullptr},
        {{"--listen", "8470"}, "not HOST:PORT", nullptr},
        {{"--listen", "[127.0.0.1]:8470"}, "not HOST:PORT", nullptr},
        {{"--tls-key", "k"}, "go together", nullptr},
        {{"--db", "mysql://x"}, "--db", nullptr},
        {{"extra"}, "unexpected argument", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = parseBoardCommandLine(c.arguments);
        const std::string shown = c.arguments.join(' ').toStdString();
        if (c.refusal) {
            ASSERT_TRUE(std::holds_alternative<Failure>(parsed)) << shown;
            // The refusal is matched as a substring, so only the given fragment of the reason is
            // fixed.
            EXPECT_TRUE(std::get<Failure>(parsed).reason.contains(QLatin1String(c.refusal)))
                << shown << ": " << std::get<Failure>(parsed).reason.toStdString();
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<BoardOptions>(parsed))
            << shown << ": " << std::get<Failure>(parsed).reason.toStdString();
        const ListenAddress& listen = std::get<BoardOptions>(parsed).listen;
        // The address is written with its own port, and IPv6 is written in brackets, so it reads
        // back exactly as it was typed.
        EXPECT_EQ(listen.text(listen.port).toStdString(), c.listen) << shown;
    }
}

}  // namespace
}  // namespace zarvel::board
