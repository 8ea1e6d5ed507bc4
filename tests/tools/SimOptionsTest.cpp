/*
 * Checks parseOptions against the simulator's command line: the defaults of an empty line, every
 * option in both its spaced and its `=` form, refusals whose OptionError message names the
 * offending option or value, and a help text that names each option. Two helpers turn an inline
 * list or one written line into the word list that parseOptions takes.
 */
#include <gtest/gtest.h>

#include "tools/sim/SimOptions.h"

namespace zarvel::sim {
namespace {

// Lets a test list the words inline; parse({}) gives the defaults.
SimOptions parse(std::initializer_list<std::string_view> args) { return parseOptions(args); }

// The options of a command line written as one text, words split at spaces.
SimOptions parseLine(std::string_view line) {
    std::vector<std::string_view> words;
    // Each word runs to the next space; find gives npos after the last one, and min clamps that to
    // the end. For "--com 7": end 5 gives "--com" and start 6, then end 7 gives "7" and start 8
    // ends the loop. Two spaces in a row would give an empty word. The views point into `line`,
    // which outlives the call below.
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return parseOptions(words);
}

TEST(SimOptionsTest, DefaultsAreA9600_8N1ModuleWithoutFaults) {
    const SimOptions o = parse({});
    EXPECT_EQ(o.comNumber, 0);
    EXPECT_EQ(o.module.line, (LineSettings{9600, 8, Parity::None, StopBits::One}));
    EXPECT_EQ(o.module.restartMs, 300u);
    EXPECT_FALSE(o.module.faults.corruptCrc);
    EXPECT_EQ(o.module.faults.forcedException, 0);
    EXPECT_EQ(o.module.faults.randomPercent, 0u);
    EXPECT_FALSE(o.strict);
    EXPECT_FALSE(o.echo);
    EXPECT_FALSE(o.timing.realisticDelay);
    EXPECT_TRUE(o.presets.empty());
}

TEST(SimOptionsTest, TakesEveryOptionInBothForms) {
    const SimOptions o = parseLine(
        "--com 7 --set 0x21=4660 --set=500=-5 --baud=19200 --parity even --stop 2 --strict --echo "
        "--realistic-delay --restart-ms 50 --reply-delay 0x20 --split-reply=150 --corrupt-crc "
        "--exception 4 --ignore-write 0x23 --ignore-write=1 --fault-rate 10 --seed=4294967295 "
        "--restart-keeps-line");
    EXPECT_EQ(o.comNumber, 7);
    // "--set=500=-5" is read as register 500 (0x01F4), with -5 stored as its 16-bit pattern: 65536
    // - 5 = 65531 = 0xFFFB.
    EXPECT_EQ(o.presets, (std::vector<RegisterPreset>{{0x21, 4660}, {0x01F4, 0xFFFB}}));
    EXPECT_EQ(o.module.line, (LineSettings{19200, 8, Parity::Even, StopBits::Two}));
    EXPECT_TRUE(o.strict);
    EXPECT_TRUE(o.echo);
    EXPECT_TRUE(o.timing.realisticDelay);
    EXPECT_EQ(o.module.restartMs, 50u);
    EXPECT_EQ(o.timing.replyDelayMs, 32u);
    EXPECT_EQ(o.timing.splitReplyMs, 150u);
    EXPECT_TRUE(o.module.faults.corruptCrc);
    EXPECT_EQ(o.module.faults.forcedException, 4);
    // Repeated --ignore-write options add up in one set instead of replacing each other.
    EXPECT_EQ(o.module.faults.ignoredWrites, (std::set<std::uint16_t>{0x23, 0x01}));
    EXPECT_EQ(o.module.faults.randomPercent, 10u);
    // The largest 32-bit value passes, while --seed -1 is refused below.
    EXPECT_EQ(o.module.faults.randomSeed, 4294967295u);
    EXPECT_TRUE(o.module.faults.restartKeepsLine);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--help"}).help);
}

TEST(SimOptionsTest, RefusesWhatCannotBeUsedAndNamesIt) {
    struct Case {
        std::vector<std::string_view> args;
        const char* mentioned;
    };
    // Each case pairs a refused command line with text its error message must contain: the option,
    // the bad value or a phrase.
    const Case cases[] = {
        {{"--com", "0"}, "--com"},
        {{"--com", "101"}, "--com"},
        {{"--com", "3/../x"}, "--com"},
        {{"--com"}, "needs a value"},
        {{"--baud", "7200"}, "7200"},
        {{"--parity", "mark"}, "mark"},
        {{"--stop", "1.5"}, "1.5"},
        {{"--set", "0x1F"}, "REG=VALUE"},
        {{"--set", "0x26=1"}, "0x26"},       // no such register
        {{"--set", "0x25=0xAA55"}, "0x25"},  // restart holds no value
        {{"--set", "0x1F=70000"}, "70000"},
        {{"--set", "0x1F=five"}, "five"},
        {{"--exception", "0"}, "--exception"},
        {{"--ignore-write", "0x25"}, "0x25"},  // restart holds no value
        {{"--fault-rate", "101"}, "--fault-rate"},
        {{"--seed", "-1"}, "--seed"},
        {{"--split-reply", "0"}, "--split-reply"},
        {{"--strict=yes"}, "takes no value"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"COM3"}, "COM3"},
    };
    for (const Case& c : cases) {
        try {
            parseOptions(c.args);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "accepted " << c.args.front();
        } catch (const OptionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentioned), std::string::npos) << e.what();
        }
    }
}

TEST(SimOptionsTest, HelpNamesEveryOption) {
    const std::string help = helpText();
    for (const char* option : {"--com", "--set", "--baud", "--parity", "--stop", "--strict",
                               "--echo", "--realistic-delay", "--restart-ms", "--reply-delay",
                               "--split-reply", "--corrupt-crc", "--exception", "--ignore-write",
                               "--restart-keeps-line", "--fault-rate", "--seed", "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace zarvel::sim
