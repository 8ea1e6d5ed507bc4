/*
 * Parses and describes the options that several commands share. --rates and --framings become
 * lists with repeats dropped, in the order given. --db and --station-name must be non-empty and
 * --db must parse as a location, yet both are kept as typed. The defaults are built from the
 * module's factory rate and framing, and searchLinesIn fills each search option that was not given
 * with its default.
 */
#include "cli/commands/SharedOptions.h"

#include <QSysInfo>
#include <algorithm>
#include <variant>

#include "module/Rates.h"
#include "records/DatabaseLocation.h"
#include "serial/LineTables.h"

namespace zarvel::cli {

namespace {

// Each piece is trimmed and checked by lineRate; a repeat is dropped and the first occurrence
// kept, so "9600, 4800,9600" gives {9600, 4800}.
std::vector<int> rateList(const QString& list) {
    std::vector<int> rates;
    for (const QString& piece : list.split(',')) {
        const int rate = lineRate(piece.trimmed(), QStringLiteral("--rates"));
        if (std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
    }
    return rates;
}

std::vector<Framing> framingList(const QString& list) {
    // Only the exact text all selects every search framing, in kSearchFramings' order; all inside
    // a comma list is parsed like any other piece.
    if (list == QLatin1String("all")) {
        return {std::begin(kSearchFramings), std::end(kSearchFramings)};
    }
    std::vector<Framing> framings;
    for (const QString& piece : list.split(',')) {
        const auto framing = parseFraming(piece.trimmed().toStdString());
        if (!framing) {
            refuse(QStringLiteral("--framings: '%1' is not one of %2 (or all)")
                       .arg(piece, QString::fromStdString(searchFramingsText())));
        }
        // Repeats are dropped as with --rates, keeping the first position.
        if (std::find(framings.begin(), framings.end(), *framing) == framings.end()) {
            framings.push_back(*framing);
        }
    }
    return framings;
}

// The location is parsed only to refuse a bad one while the options are read; the text itself is
// returned unchanged.
QString databaseGiven(const QString& text) {
    nonEmpty(text, QStringLiteral("--db"));
    const auto location = records::parseDatabaseLocation(text);
    if (const records::Failure* why = failureIn(location)) refuse("--db: " + why->reason);
    return text;
}

QString stationNameGiven(const QString& text) {
    return nonEmpty(text, QStringLiteral("--station-name"));
}

QString ratesHelp() {
    std::vector<int> others = defaultFindRates();
    // The help names the factory rate on its own, so it is removed from the list; defaultFindRates
    // always puts it first, so begin() is that rate.
    others.erase(others.begin());  // the factory rate, named first
    return wrapped(QStringLiteral("rates to try, in order (default %1, then %2)")
                       .arg(module::kFactoryRate)
                       .arg(rateListText(others, QStringLiteral(", "))),
                   kHelpWidth - kHelpColumn)
        .join(QLatin1Char('\n'));
}

QString framingsHelp() {
    return QString::fromStdString(searchFramingsText() + " or all (default " +
                                  kFactoryFraming.text() + ")");
}

}  // namespace

constinit const Option<std::vector<int>> kRatesOption{{"", "rates", "LIST", "", ratesHelp},
                                                      rateList};

constinit const Option<std::vector<Framing>> kFramingsOption{
    {"", "framings", "LIST", "", framingsHelp}, framingList};

constinit const Option<QString> kDatabaseOption{
    {"", "db", "DATABASE",
     "where the attempts are recorded: sqlite:PATH, or\n"
     "postgresql://USER@HOST[:PORT]/DBNAME shared by the stations of a\n"
     "line (the password from PGPASSWORD or ~/.pgpass, never here).\n"
     "Default for provision and history: the SQLite file\n"
     "$XDG_DATA_HOME/zarvel-console/records.sqlite; set, apply and\n"
     "reset-comm record there only with --db"},
    databaseGiven};

constinit const Option<QString> kStationNameOption{
    {"", "station-name", "NAME",
     "with provision: the station's name in the records (default the host\n"
     "name); with history: only that station's attempts"},
    stationNameGiven};

// The factory rate first, then each lineRates() entry except it, so the factory rate appears once
// even when lineRates() holds it.
std::vector<int> defaultFindRates() {
    std::vector<int> rates = {module::kFactoryRate};
    for (int r : lineRates()) {
        if (r != module::kFactoryRate) rates.push_back(r);
    }
    return rates;
}

SearchLines searchLinesIn(const OptionValues& given) {
    // Each option falls back on its own: giving only --rates still uses the factory framing alone.
    return {kRatesOption.in(given).value_or(defaultFindRates()),
            kFramingsOption.in(given).value_or(std::vector<Framing>{kFactoryFraming})};
}

QString stationName(const QString& given) {
    return given.isEmpty() ? QSysInfo::machineHostName() : given;
}

}  // namespace zarvel::cli
