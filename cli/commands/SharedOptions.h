#pragma once

#include <QString>
#include <vector>

#include "cli/CommandOption.h"
#include "cli/FindSweep.h"

// Options that commands of more than one file take: find's and the station's --rates and
// --framings, and the production line's --db and --station-name.
namespace zarvel::cli {

extern const Option<std::vector<int>> kRatesOption;
extern const Option<std::vector<Framing>> kFramingsOption;
extern const Option<QString> kDatabaseOption;
extern const Option<QString> kStationNameOption;

// The factory rate first, then the other rates of the search list in order.
std::vector<int> defaultFindRates();

// --rates and --framings, or their defaults (every rate, the factory framing).
SearchLines searchLinesIn(const OptionValues& given);

// The station's name in the records: `given` (--station-name), or the host name.
QString stationName(const QString& given);

}  // namespace zarvel::cli
