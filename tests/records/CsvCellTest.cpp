/*
 * Checks csvCell, which turns one text value into a CSV field. Fields containing a comma, a double
 * quote or a line break are wrapped in double quotes, with inner quotes doubled. Text starting
 * with =, +, -, @, a tab or a carriage return gets an apostrophe in front, so a spreadsheet takes
 * it as text rather than a formula.
 */
#include <gtest/gtest.h>

#include "records/CsvCell.h"

namespace zarvel::records {
namespace {

// Where both rules apply, the apostrophe goes first and the quoting wraps it. For example, "=1,2"
// becomes "'=1,2" inside quotes. A hyphen after the first character, as in line-2, and a leading
// apostrophe both leave the text unchanged.
TEST(CsvCellTest, QuotesWhatNeedsItAndKeepsFormulasText) {
    const struct {
        const char* text;
        const char* cell;
    } cases[] = {
        {"", ""},
        {"COM3", "COM3"},
        {"温度 25.3", "温度 25.3"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=1+2", "'=1+2"},
        {"+1", "'+1"},
        {"-5 V on the line", "'-5 V on the line"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcell", "'\tcell"},
        {"\rcell", "\"'\rcell\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"=1,2", "\"'=1,2\""},
        {"line-2", "line-2"},
        {"'quoted", "'quoted"},
    };
    for (const auto& c : cases) {
        // The expected cell is compared as UTF-8, so the non-ASCII case also checks that the text
        // is not re-encoded.
        EXPECT_EQ(csvCell(QString::fromUtf8(c.text)).toStdString(), c.cell) << c.text;
    }
}

}  // namespace
}  // namespace zarvel::records
