#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "records/Attempt.h"

// The board's two languages and its words in each.
namespace zarvel::board {

enum class Language { Chinese, English };

// `lang=zh` or `lang=en` when given; otherwise the browser's Accept-Language, the language it
// ranks higher of the two; Chinese, the line's own, when it names neither.
Language chooseLanguage(const std::optional<QString>& langValue, const QByteArray& acceptLanguage);

// "zh" or "en", as `lang=` takes it.
QString languageCode(Language language);

// Every word the pages show, in one language. %1, %2... are filled in where a text has them.
struct Texts {
    QString htmlLang;  // the <html lang> attribute
    QString boardTitle;
    QString lineToday;
    QString attempts;
    QString period;
    QString previousDay;
    QString nextDay;
    QString today;
    QString station;
    QString stations;  // the heading of the stations' figures
    QString ok;
    QString alreadyDone;
    QString failed;
    QString interrupted;
    QString yield;
    QString okLastHour;
    QString lastAttempt;
    QString lineTotals;
    QString attemptsPerHour;
    QString failuresByReason;
    QString reason;
    QString count;
    QString noReason;
    QString lastAttempts;
    QString time;
    QString port;
    QString adapter;
    QString randomId;
    QString profile;
    QString profileHash;
    QString result;
    QString duration;
    QString milliseconds;
    QString noAttemptsInPeriod;
    QString findModule;
    QString find;
    QString updated;
    QString databaseUnreachable;
    QString boardUnreachable;
    QString module;
    QString holds;
    QString noPassingAttempt;
    QString unknownModule;
    QString settings;
    QString before;
    QString after;
    QString allResults;
    QString since;
    QString until;
    QString timeHint;
    QString filter;
    QString pageOf;
    QString previousPage;
    QString nextPage;
    QString downloadCsv;
    QString downloadJson;
    QString noAttemptsMatch;
    QString language;
    QString labelAndValue;  // %1 a label, %2 its value, with the language's colon
};

const Texts& textsFor(Language language);

// The word for a result in the language: "ok" / "成功"...
QString resultText(const Texts& texts, records::AttemptResult result);

}  // namespace zarvel::board
