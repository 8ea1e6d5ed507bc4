#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "cli/PortTarget.h"

// An option of the command line: its row (names, value, help) and the typed handle its value is
// read through, declared once together. A value is read through its handle only, so an option
// renamed in its row is renamed wherever it is read.
namespace zarvel::cli {

struct OptionRow {
    const char* shortName;  // "" for none
    const char* longName;
    const char* valueName;  // "" for a switch
    // What the help says, lines separated by '\n'.
    const char* help;
    // When set, writes the help instead, from the module's and the line's own tables.
    QString (*writtenHelp)() = nullptr;
};

// The options as the command line gave them, by row.
class OptionValues {
public:
    virtual ~OptionValues() = default;
    virtual bool isSet(const OptionRow& row) const = 0;
    // Every value given, in order; empty when the option was not given.
    virtual QStringList texts(const OptionRow& row) const = 0;
};

// An option without a value.
class Switch {
public:
    constexpr explicit Switch(const OptionRow& row) : row_(row) {}
    constexpr const OptionRow& row() const { return row_; }
    bool in(const OptionValues& given) const { return given.isSet(row_); }

private:
    OptionRow row_;
};

// An option with a value of type T, read from its text by `read`, which refuses bad input
// (refuse below).
template <class T>
class Option {
public:
    using Reader = T (*)(const QString& text);

    constexpr Option(const OptionRow& row, Reader read) : row_(row), read_(read) {}
    constexpr const OptionRow& row() const { return row_; }

    // The last value given; empty when the option was not given.
    std::optional<T> in(const OptionValues& given) const {
        if (!given.isSet(row_)) return std::nullopt;
        return read_(given.texts(row_).back());
    }
    // Every value given, in order.
    std::vector<T> allIn(const OptionValues& given) const {
        std::vector<T> values;
        for (const QString& text : given.texts(row_)) values.push_back(read_(text));
        return values;
    }

private:
    OptionRow row_;
    Reader read_;
};

// The help's layout: descriptions start at this column and wrap before kHelpWidth.
inline constexpr qsizetype kHelpColumn = 28;
inline constexpr qsizetype kHelpWidth = 96;

// Words of `text` filled into lines of at most `room` characters.
QStringList wrapped(const QString& text, qsizetype room);

// Refuses the command line as bad input (exit status 2), saying why: throws BadInput, which the
// command line's parser gives back as its Failure.
[[noreturn]] void refuse(const QString& message);

// A whole number of the one grammar from `lowest` to `highest`; `what` names the option.
int wholeNumber(const QString& text, int lowest, int highest, const QString& what);

// A rate of the module that a PC port can use; `what` names the option.
int lineRate(const QString& text, const QString& what);

// The port a text names (-p, and the COM<n> of assign and unassign).
PortTarget portNamed(const QString& text);

// "300, 600, 1200".
QString rateListText(const std::vector<int>& rates, const QString& separator);

// The text itself, refused when empty: "--db needs a value".
QString nonEmpty(const QString& text, const QString& option, const QString& what = "a value");

}  // namespace zarvel::cli
