/*
 * Checks how StationScreen reports station progress in its three forms. Terminal keeps one line
 * per port plus a shift summary and redraws them in place with a cursor-up escape. Lines writes
 * one plain line per event. Json writes one object per event with its keys in alphabetical order.
 * The constructor takes the stream, the form, the port names indexed by position, and whether the
 * bell may ring. done() takes the port index, an optional random ID, the result, an optional
 * reason, and whether the attempt was recorded.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/StationScreen.h"

namespace zarvel::cli {
namespace {

using records::AttemptResult;
using Form = StationScreen::Form;

TEST(StationScreenTest, OnATerminalEachPortKeepsOneLineRedrawnInPlaceWithTheCount) {
    std::ostringstream out;
    // Index 0 is COM3 and index 1 is COM4; the last argument allows the bell.
    StationScreen screen(out, Form::Terminal, {"COM3", "COM4"}, true);
    screen.step(0, "waiting", "waiting for a module");
    screen.step(1, "writing", "writing 3 of 9");
    const std::string drawn = out.str();
    // The first drawing is three lines; the second goes back up over them.
    EXPECT_EQ(drawn.find("\033[3A"), drawn.rfind("\033[3A"));
    // rfind looks at the most recent drawing. The block is both port lines plus the summary line,
    // which is why the redraw moves up three lines.
    EXPECT_NE(drawn.rfind("COM3: waiting for a module\n"), std::string::npos);
    EXPECT_NE(drawn.rfind("COM4: writing 3 of 9\n"), std::string::npos);
    EXPECT_NE(drawn.rfind("shift: 0 ok, 0 failed, 0 already done, 0 interrupted\n"),
              std::string::npos);

    // The reason text is printed as given after the result, so a reason that already starts with
    // the port name shows that name twice.
    screen.done(1, 14972, AttemptResult::Failed, QStringLiteral("COM4: no reply"), true);
    EXPECT_NE(out.str().rfind("COM4: FAILED, random ID 14972: COM4: no reply\n"),
              std::string::npos);
    // On a terminal the bell follows the redrawn block, so it is the very last character written.
    EXPECT_EQ(out.str().back(), '\a');
    EXPECT_EQ(screen.counts().failed, 1);
}

// The bell needs three things together: the Terminal form, the bell flag, and a Failed result.
// Each case below drops exactly one of them.
TEST(StationScreenTest, TheBellRingsOnlyForAFailureOnATerminalAndNotWhenQuiet) {
    const struct {
        const char* name;
        Form form;
        bool bell;
        AttemptResult result;
        bool rings;
    } cases[] = {
        {"failed on a terminal", Form::Terminal, true, AttemptResult::Failed, true},
        {"quiet", Form::Terminal, false, AttemptResult::Failed, false},
        {"ok", Form::Terminal, true, AttemptResult::Ok, false},
        {"plain lines", Form::Lines, true, AttemptResult::Failed, false},
        {"json", Form::Json, true, AttemptResult::Failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        StationScreen screen(out, c.form, {"COM3"}, c.bell);
        // With no ID, no reason, and the attempt recorded, only the form, the flag and the result
        // decide.
        screen.done(0, std::nullopt, c.result, std::nullopt, true);
        EXPECT_EQ(out.str().find('\a') != std::string::npos, c.rings) << out.str();
    }
}

TEST(StationScreenTest, PlainLinesAndJsonCarryTheEventsAndTheSummary) {
    std::ostringstream lines;
    StationScreen plain(lines, Form::Lines, {"COM3"}, true);
    plain.step(0, "found", "found at 9600 8N1");
    // In Lines form AlreadyDone prints as "left untouched", and the summary below counts it under
    // already done.
    plain.done(0, 7, AttemptResult::AlreadyDone, std::nullopt, true);
    plain.disconnected(0);
    plain.summary();
    EXPECT_EQ(lines.str(),
              "COM3: found at 9600 8N1\n"
              "COM3: already done, random ID 7: left untouched\n"
              "COM3: disconnected\n"
              "shift: 0 ok, 0 failed, 1 already done, 0 interrupted\n");

    std::ostringstream json;
    StationScreen machine(json, Form::Json, {"COM3"}, true);
    // Extra key/value pairs are merged into the event object next to event and port.
    machine.step(0, "writing", "writing 1 of 2", {{"written", 0}, {"total", 2}});
    machine.done(0, std::nullopt, AttemptResult::Interrupted, QStringLiteral("interrupted"), true);
    machine.disconnected(0);
    machine.summary();
    // A missing random ID or reason is written as null rather than left out.
    EXPECT_EQ(json.str(),
              "{\"event\":\"writing\",\"port\":\"COM3\",\"total\":2,\"written\":0}\n"
              "{\"event\":\"done\",\"port\":\"COM3\",\"random-id\":null,\"reason\":"
              "\"interrupted\",\"recorded\":true,\"result\":\"interrupted\"}\n"
              "{\"event\":\"disconnected\",\"port\":\"COM3\"}\n"
              "{\"already-done\":0,\"event\":\"summary\",\"failed\":0,\"interrupted\":1,"
              "\"ok\":0}\n");
}

// An attempt whose record could not be written says so in every form, whatever its result, and
// on a terminal rings the bell even when it went well: the module holds what no record shows.
TEST(StationScreenTest, AnAttemptThatCouldNotBeRecordedSaysSoInEveryForm) {
    const struct {
        const char* name;
        Form form;
        const char* shows;
    } cases[] = {
        {"terminal", Form::Terminal, "COM3: OK, random ID 7, NOT RECORDED\n"},
        {"plain lines", Form::Lines, "COM3: OK, random ID 7, NOT RECORDED\n"},
        {"json", Form::Json,
         "{\"event\":\"done\",\"port\":\"COM3\",\"random-id\":7,\"reason\":null,"
         "\"recorded\":false,\"result\":\"ok\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        StationScreen screen(out, c.form, {"COM3"}, true);
        // The last argument false means the record could not be written.
        screen.done(0, 7, AttemptResult::Ok, std::nullopt, false);
        EXPECT_NE(out.str().find(c.shows), std::string::npos) << out.str();
        // Even an Ok attempt rings on a terminal once it is unrecorded, while Lines and Json stay
        // silent.
        EXPECT_EQ(out.str().find('\a') != std::string::npos, c.form == Form::Terminal);
        // An unrecorded attempt still counts under its own result.
        EXPECT_EQ(screen.counts().ok, 1);
    }
    std::ostringstream out;
    StationScreen screen(out, Form::Lines, {"COM4"}, true);
    // With a reason present, NOT RECORDED comes before the colon and the reason follows it.
    screen.done(0, 9, AttemptResult::Interrupted, QStringLiteral("COM4: stopped"), false);
    EXPECT_EQ(out.str(), "COM4: interrupted, random ID 9, NOT RECORDED: COM4: stopped\n");
}

}  // namespace
}  // namespace zarvel::cli
