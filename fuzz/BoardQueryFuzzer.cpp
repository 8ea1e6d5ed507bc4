// The line's board reading a request's query string: either a one-line reason to refuse it, or
// a period no longer than the bound with since before until, a selection whose times are in
// order, a page from 1 to the last; and the board's own links to the same values read back as
// those values.
#include <QDateTime>
#include <QTimeZone>

#include "board/BoardQuery.h"
#include "fuzz/FuzzInput.h"

using namespace zarvel;

namespace {

const QString kNames[] = {QStringLiteral("since"),   QStringLiteral("until"),
                          QStringLiteral("station"), QStringLiteral("result"),
                          QStringLiteral("page"),    QStringLiteral("lang")};

template <typename T>
bool refused(const board::OrFailure<T>& result) {
    if (const board::Failure* why = failureIn(result)) {
        FUZZ_CHECK(!why->reason.isEmpty());
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed =
        board::QueryValues::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (refused(parsed)) return 0;
    const board::QueryValues& query = std::get<board::QueryValues>(parsed);

    const QDateTime now(QDate(2026, 12, 14), QTime(8, 5, 9, 120), QTimeZone::utc());
    const auto period = board::summaryPeriod(query, now);
    if (!refused(period)) {
        const board::Period& p = std::get<board::Period>(period);
        FUZZ_CHECK(p.since.isValid() && p.until.isValid());
        FUZZ_CHECK(p.since <= p.until);
        FUZZ_CHECK(p.since.addDays(board::kLongestSummaryDays) >= p.until);
    }
    const auto selection = board::attemptSelection(query);
    if (!refused(selection)) {
        const records::AttemptSelection& s = std::get<records::AttemptSelection>(selection);
        if (s.since && s.until) FUZZ_CHECK(*s.since <= *s.until);
        if (s.station) FUZZ_CHECK(!s.station->isEmpty());
    }
    const auto page = board::pageNumber(query);
    if (!refused(page)) {
        FUZZ_CHECK(std::get<qint64>(page) >= 1 && std::get<qint64>(page) <= board::kLastPage);
    }

    // A link to the same values and one more reads back as them.
    const QString link = query.linkWith(QStringLiteral("extra"), QStringLiteral("1"));
    FUZZ_CHECK(link.startsWith(QLatin1Char('?')));
    const auto again = board::QueryValues::parse(link.mid(1).toLatin1());
    FUZZ_CHECK(std::holds_alternative<board::QueryValues>(again));
    const board::QueryValues& reread = std::get<board::QueryValues>(again);
    for (const QString& name : kNames) FUZZ_CHECK(reread.value(name) == query.value(name));
    FUZZ_CHECK(reread.value(QStringLiteral("extra")) == QStringLiteral("1"));
    return 0;
}
