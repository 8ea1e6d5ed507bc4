/*
 * Readers that turn option texts into checked values, plus the help's word wrapping. Each reader
 * gives back the typed value, or calls refuse, which throws BadInput so the parser reports the
 * command line as exit status 2. Numbers go through module::wholeNumber, ports through
 * parsePortTarget, and rates are checked against lineRates().
 */
#include "cli/CommandOption.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "cli/ExitStatus.h"
#include "module/Settings.h"
#include "serial/LineTables.h"

namespace zarvel::cli {

void refuse(const QString& message) { throw BadInput(message.toStdString()); }

int wholeNumber(const QString& text, int lowest, int highest, const QString& what) {
    const auto number = module::wholeNumber(text.toStdString());
    // value_or(0) only gives the cast something to work on; a text that is not a number is still
    // refused by the !number test. With lowest 0 and highest 255, '300' parses but fails value >
    // highest and is refused.
    const auto value = static_cast<std::int64_t>(number.value_or(0));
    if (!number || value < lowest || value > highest) {
        refuse(QStringLiteral("%1: '%2' is not a whole number from %3 to %4")
                   .arg(what, text)
                   .arg(lowest)
                   .arg(highest));
    }
    // value lies between two ints here, so narrowing it loses nothing.
    return static_cast<int>(value);
}

PortTarget portNamed(const QString& text) {
    auto target = parsePortTarget(text.toStdString());
    if (const Failure* f = failureIn(target)) refuse(QString::fromStdString(f->message));
    return std::get<PortTarget>(std::move(target));
}

QString rateListText(const std::vector<int>& rates, const QString& separator) {
    QStringList texts;
    for (int r : rates) texts << QString::number(r);
    return texts.join(separator);
}

int lineRate(const QString& text, const QString& what) {
    const auto number = module::wholeNumber(text.toStdString());
    const int rate = static_cast<int>(number.value_or(0));
    if (!number || std::find(lineRates().begin(), lineRates().end(), rate) == lineRates().end()) {
        refuse(
            QStringLiteral("%1: '%2' is not a rate of the module a PC port can use; use one of %3")
                .arg(what, text, rateListText(lineRates(), QStringLiteral(", "))));
    }
    return rate;
}

QStringList wrapped(const QString& text, qsizetype room) {
    // Starts with one empty line, so empty or all-space text gives one empty line.
    QStringList lines{QString()};
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // With room 10 and "alpha beta gamma": "alpha beta" is 10, not over 10, but adding "gamma"
        // would be 16, so gamma opens a new line. A word longer than room still goes on a line of
        // its own, unbroken.
        if (!lines.back().isEmpty() && lines.back().size() + 1 + word.size() > room) {
            lines << QString();
        }
        if (!lines.back().isEmpty()) lines.back() += QLatin1Char(' ');
        lines.back() += word;
    }
    return lines;
}

QString nonEmpty(const QString& text, const QString& option, const QString& what) {
    // An empty --db value gives "--db needs a value".
    if (text.isEmpty()) refuse(QStringLiteral("%1 needs %2").arg(option, what));
    return text;
}

}  // namespace zarvel::cli
