/*
 * Turns the simulator's command line into SimOptions and writes its help text. parseOptions walks
 * the arguments once, looking each name up first in the flag table and then in the value table.
 * Each handler parses its text through parseNumber or a word parser, stores it in the options, and
 * throws OptionError on anything it rejects. The help text is built from raw strings, with the
 * factory rate, the rate list and the factory line filled in from the module layer, so those
 * figures follow it.
 */
#include "tools/sim/SimOptions.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "module/Rates.h"
#include "platform/WholeNumber.h"
#include "serial/FactoryLineWords.h"

namespace zarvel::sim {

namespace {

// The upper bound of every millisecond option: --restart-ms, --reply-delay and --split-reply.
constexpr std::int64_t kLongestWaitMs = 60000;

// The baud index table's indexes per line: by tens, so that each line starts at a round index.
constexpr std::size_t kIndexesPerLine = 10;
// Where the register map's right column starts.
constexpr std::size_t kRegisterMapColumn = 47;

// A decimal or 0x-prefixed hexadecimal whole number within [lowest, highest], with a minus sign
// for the negative ones.
std::int64_t parseNumber(std::string_view text, std::int64_t lowest, std::int64_t highest,
                         std::string_view what) {
    // The leading minus is taken off before the base is chosen, so '-0x10' reads as hexadecimal 16
    // and becomes -16.
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    int base = 10;
    // The prefix counts only with at least one character after it; '0x' alone stays decimal.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    // The magnitude is bounded by the largest int64_t, so negating it cannot overflow.
    const auto magnitude = readWholeNumber(digits, std::numeric_limits<std::int64_t>::max(), base);
    if (!magnitude) {
        throw OptionError(std::string(what) + ": '" + std::string(text) + "' is not a number");
    }
    std::int64_t value = static_cast<std::int64_t>(*magnitude);
    if (negative) value = -value;
    // The range check runs after the sign is applied, so '-5' against 0-60000 is reported as
    // outside the range, not as not a number.
    if (value < lowest || value > highest) {
        throw OptionError(std::string(what) + ": " + std::string(text) + " is outside " +
                          std::to_string(lowest) + "-" + std::to_string(highest));
    }
    return value;
}

std::uint32_t parseWait(std::string_view text, std::string_view what) {
    // Waits are 0-60000 ms, so the cast is exact.
    return static_cast<std::uint32_t>(parseNumber(text, 0, kLongestWaitMs, what));
}

// REG=VALUE: a register that holds a value, and a 16-bit value (negative ones as two's
// complement, for the signed offsets). Any 16-bit value is taken, so that a module reporting an
// impossible setting can be played too.
RegisterPreset parsePreset(std::string_view text) {
    // Splits at the first '=', so in '0x21=4660' the register is '0x21' and the value '4660'.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw OptionError("--set: '" + std::string(text) + "' is not REG=VALUE");
    }
    const auto address = static_cast<std::uint16_t>(
        parseNumber(text.substr(0, equals), 0, 0xFFFF, "--set register"));
    if (!ModuleRegisters::holdsValue(address)) {
        throw OptionError("--set: register " + std::string(text.substr(0, equals)) +
                          " does not hold a value (see --help for the register map)");
    }
    // Accepts -32768 to 65535 and wraps the value into 16 bits: -1 becomes 0xFFFF and -32768
    // becomes 0x8000, the same words that 65535 and 32768 give.
    const auto value = parseNumber(text.substr(equals + 1), -32768, 0xFFFF, "--set value");
    return {address, static_cast<std::uint16_t>(value)};
}

int parseBaud(std::string_view text) {
    // The 1-115200 bounds only keep the number within int; the module's own rate list then
    // decides, so a number within the bounds but missing from the list is still refused.
    const auto baud = static_cast<int>(parseNumber(text, 1, 115200, "--baud"));
    if (!moduleRateIndex(baud)) {
        throw OptionError("--baud: the module offers no rate " + std::string(text));
    }
    return baud;
}

Parity parseParity(std::string_view text) {
    // Only the exact lowercase words match; 'None' is refused.
    if (text == "none") return Parity::None;
    if (text == "odd") return Parity::Odd;
    if (text == "even") return Parity::Even;
    throw OptionError("--parity: '" + std::string(text) + "' is not none, odd or even");
}

StopBits parseStop(std::string_view text) {
    if (text == "1") return StopBits::One;
    if (text == "2") return StopBits::Two;
    throw OptionError("--stop: '" + std::string(text) + "' is not 1 or 2");
}

using ValueHandler = std::function<void(SimOptions&, std::string_view)>;
using FlagHandler = std::function<void(SimOptions&)>;

// Built once on first use; the keys view string literals, so they stay valid for the program's
// whole life.
const std::map<std::string_view, ValueHandler>& valueOptions() {
    static const std::map<std::string_view, ValueHandler> handlers = {
        {"--com",
         [](SimOptions& o, std::string_view v) {
             // These are the same bounds that PortLink checks, so a number accepted here is not
             // refused there for its range.
             o.comNumber =
                 static_cast<int>(parseNumber(v, kLowestPortNumber, kHighestPortNumber, "--com"));
         }},
        {"--set", [](SimOptions& o, std::string_view v) { o.presets.push_back(parsePreset(v)); }},
        {"--baud", [](SimOptions& o, std::string_view v) { o.module.line.baud = parseBaud(v); }},
        {"--parity",
         [](SimOptions& o, std::string_view v) { o.module.line.framing.parity = parseParity(v); }},
        {"--stop",
         [](SimOptions& o, std::string_view v) { o.module.line.framing.stopBits = parseStop(v); }},
        {"--restart-ms",
         [](SimOptions& o, std::string_view v) {
             o.module.restartMs = parseWait(v, "--restart-ms");
         }},
        {"--reply-delay",
         [](SimOptions& o, std::string_view v) {
             o.timing.replyDelayMs = parseWait(v, "--reply-delay");
         }},
        {"--split-reply",
         [](SimOptions& o, std::string_view v) {
             // The bound starts at 1 because zero in ReplyTiming means no split.
             o.timing.splitReplyMs =
                 static_cast<std::uint32_t>(parseNumber(v, 1, kLongestWaitMs, "--split-reply"));
         }},
        {"--ignore-write",
         [](SimOptions& o, std::string_view v) {
             const auto address =
                 static_cast<std::uint16_t>(parseNumber(v, 0, 0xFFFF, "--ignore-write"));
             if (!ModuleRegisters::holdsValue(address)) {
                 throw OptionError("--ignore-write: register " + std::string(v) +
                                   " does not hold a value (see --help for the register map)");
             }
             // Repeats accumulate in a set, so naming a register twice has the same effect as
             // naming it once.
             o.module.faults.ignoredWrites.insert(address);
         }},
        {"--fault-rate",
         [](SimOptions& o, std::string_view v) {
             // Bounded to 0-100, because RandomFaults compares it with a draw of 0-99.
             o.module.faults.randomPercent =
                 static_cast<std::uint32_t>(parseNumber(v, 0, 100, "--fault-rate"));
         }},
        {"--seed",
         [](SimOptions& o, std::string_view v) {
             // Takes the whole 32-bit range, so any seed the engine accepts can be given.
             o.module.faults.randomSeed =
                 static_cast<std::uint32_t>(parseNumber(v, 0, 0xFFFFFFFF, "--seed"));
         }},
        {"--exception",
         [](SimOptions& o, std::string_view v) {
             // Starts at 1 because zero in Faults means no forced exception.
             o.module.faults.forcedException =
                 static_cast<std::uint8_t>(parseNumber(v, 1, 0xFF, "--exception"));
         }},
    };
    return handlers;
}

const std::map<std::string_view, FlagHandler>& flagOptions() {
    // Flags take no value; '-h' and '--help' set the same field.
    static const std::map<std::string_view, FlagHandler> handlers = {
        {"--strict", [](SimOptions& o) { o.strict = true; }},
        {"--echo", [](SimOptions& o) { o.echo = true; }},
        {"--realistic-delay", [](SimOptions& o) { o.timing.realisticDelay = true; }},
        {"--corrupt-crc", [](SimOptions& o) { o.module.faults.corruptCrc = true; }},
        {"--restart-keeps-line", [](SimOptions& o) { o.module.faults.restartKeepsLine = true; }},
        {"--help", [](SimOptions& o) { o.help = true; }},
        {"-h", [](SimOptions& o) { o.help = true; }},
    };
    return handlers;
}

// The factory rate as decimal text, shared by the help text's defaults and its example.
std::string factoryRate() { return std::to_string(module::kFactoryRate); }

// The serial baud register's row of the register map, up to its right column:
// "  0x001F  serial baud index 0-11 [5 = 9600]    ".
std::string serialBaudRow() {
    // The upper index is the rate list's size less one, and the bracket pairs the 9600 index with
    // the factory rate.
    std::string row = "  0x001F  serial baud index 0-" +
                      std::to_string(module::kRateList.size() - 1) + " [" +
                      std::to_string(module::kBaudIndex9600) + " = " + factoryRate() + "]";
    // Pads with spaces to column 47, but always by at least one space, so a row longer than the
    // column still leaves a space before the right column's text.
    row.resize(std::max(row.size() + 1, kRegisterMapColumn), ' ');
    return row;
}

// Every index of the rate list with its rate: "  Baud indexes: 0=300 1=600 ... 9=56000",
// then "  10=57600 ..." on the next line.
std::string baudIndexTable() {
    std::string table = "  Baud indexes:";
    for (std::size_t index = 0; index < module::kRateList.size(); ++index) {
        // Every tenth index starts a new line; the newline, its following space and the space
        // appended next give the two-space indent, as in '  10=57600'.
        if (index > 0 && index % kIndexesPerLine == 0) table += "\n ";
        // Appended piece by piece: `" " + std::to_string(...)` draws a -Wrestrict false
        // positive from GCC 12 at -O2.
        table += ' ';
        table += std::to_string(index);
        table += '=';
        table += std::to_string(module::kRateList[index]);
    }
    return table;
}

}  // namespace

// For the same option, later values overwrite earlier ones, except --set, which appends, and
// --ignore-write, which adds to a set.
SimOptions parseOptions(const std::vector<std::string_view>& args) {
    SimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inlineValue;
        // Only '--' names may carry '=value'; '-h=x' is kept whole and rejected as unknown.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Flags are looked up first and refuse an inline value, so '--echo=1' fails with 'takes no
        // value'.
        if (const auto flag = flagOptions().find(name); flag != flagOptions().end()) {
            if (inlineValue) throw OptionError(std::string(name) + " takes no value");
            flag->second(options);
        } else if (const auto opt = valueOptions().find(name); opt != valueOptions().end()) {
            // Without an inline value the next argument is consumed whatever it looks like: '--set
            // --echo' hands '--echo' to parsePreset, which rejects it as not REG=VALUE.
            if (!inlineValue && i + 1 == args.size()) {
                throw OptionError(std::string(name) + " needs a value");
            }
            // args[++i] steps past the consumed value, so the loop resumes after it.
            opt->second(options, inlineValue ? *inlineValue : args[++i]);
        } else {
            // The error quotes the whole argument, including any '=value'.
            throw OptionError("unknown argument '" + std::string(args[i]) + "'");
        }
    }
    return options;
}

// Concatenates raw strings with computed pieces. serialBaudRow() ends at column 47, so the right
// column's text continues on the same line, and baudIndexTable() ends without a newline, so the
// next raw string closes its sentence.
std::string helpText() {
    // The factory line and the rate list are the module's own facts, not restated here.
    return std::string(R"(Usage: zarvel-sim [OPTION]...
Plays the ZARVEL module on a pseudo-terminal, for trying ZARVEL Console without hardware and for
end-to-end tests. The first line of output is the device path served; after it comes one line
per frame received (RX) and sent (TX), with the time, and a note for each frame left unanswered.
Stops cleanly on SIGINT (Ctrl+C) and SIGTERM.

The module answers station address 0 with Modbus-RTU functions 03 (read holding registers),
06 (write one register) and 16 (write several registers). It stays silent on a bad CRC or a frame
for another station. Exceptions: 01 unsupported function, 02 a register that does not exist or
may not be read/written that way, 03 a bad quantity or a value out of range.

Register map (factory values in brackets):
  0x0000  device type, read only [0x5A56]      0x0020  CAN baud index 0-11 [5]
  0x0001  frame ID [1]                         0x0021  random ID, read only [0x3A7C]
  0x0002  firmware version, read only [0x0103] 0x0022  serial stop bits 0=1 1=1.5 2=2 [0]
  0x0003  hardware revision, read only [2]     0x0023  serial parity 0=none 1=odd 2=even [0]
  0x0004  temperature channels, read only [4]  0x0024  work mode 0=Modbus-RTU 1=transparent [0]
)" + serialBaudRow() + R"(0x0025  restart, write only: 0xAA55
  0x0027  CAN reply timeout, ms [1]            0x0109  communication reset, write only: 0x55AA
  0x0028  CAN frame type 0-1, also temperature channel 1 [0]
  0x0029  CAN frame format 0-1, also temperature channel 2 [0]
  0x002A, 0x002B  temperature channels 3 and 4, tenths of a degree, read only [253, 248]
  0x01F4-0x01F7   offsets of channels 1-4, signed tenths [0]
)" + baudIndexTable() +
                       R"(. The search probe (0x0000, five registers) reads the block 0x0000-0x0004.
  Writing 0x55AA to 0x0109 returns the serial side to )" +
                       factoryLineWords() + R"( at once (the echo still leaves at
  the old settings). Writing 0xAA55 to 0x0025 echoes, then the module is deaf while it restarts
  and comes back with the serial settings stored in 0x001F, 0x0022 and 0x0023; writes to those
  registers take effect only then.

Options:
  --com N            appear as port COM N (1-100): create the entry COMN in the ports folder
                     ($XDG_CONFIG_HOME/zarvel-console/ports, by default
                     ~/.config/zarvel-console/ports) as a link to the pseudo-terminal, and remove
                     it at exit. Refuses to start when COMN already exists there.
  --set REG=VALUE    start with VALUE in register REG; repeatable. Decimal or 0x hexadecimal,
                     negative values for the signed offsets. Any 16-bit value is taken, also one
                     outside a setting's range, to play a module that reports one.
                     Example: --set 0x21=4660 (random ID).
  --baud RATE        the module's own serial rate, one of the twelve above )" +
                       "(default " + factoryRate() + ")" + R"(
  --parity P         none, odd or even (default none)
  --stop S           1 or 2 stop bits (default 1); always 8 data bits.
                     These also set the registers 0x001F, 0x0023 and 0x0022 to match.
  --strict           stay silent while the line settings the other end has set on the
                     pseudo-terminal differ from the module's own, as a real module at another
                     rate would. Compared are the rate and the stop bits (a module set to 1.5
                     is reached with 2); a pseudo-terminal does not keep parity or data bits.
  --echo             send back every byte received as soon as it arrives, before any reply, as
                     a half-duplex RS-485 adapter that hears its own transmission does
  --realistic-delay  reply only after the request and the reply would have taken their time on
                     the line at the module's rate, plus 3 ms
  --restart-ms MS    how long a restart keeps the module deaf (default 300)
Faults, for reproducible fixtures:
  --reply-delay MS   wait MS more before every reply
  --split-reply MS   send every reply in two halves, MS apart (over 100 the console sees two
                     frames)
  --corrupt-crc      every reply leaves with a wrong CRC
  --exception CODE   answer every request for station 0 with exception CODE (1-255)
  --ignore-write REG acknowledge writes to register REG as usual but keep its value, as a
                     module whose setting does not take; repeatable. Example: --ignore-write 0x23
  --restart-keeps-line
                     a restart comes back at the serial settings the module had before it, not
                     at those stored in 0x001F, 0x0022 and 0x0023 (which keep the new values):
                     a module whose restart did not take them
  --fault-rate PERCENT
                     a random PERCENT (0-100) of the replies go wrong, each in one of five
                     ways chosen at random: stray bytes before and after it, split in two
                     parts 20 ms apart, dropped, a damaged CRC byte, or exception 06 (busy)
                     instead of the answer, with the request not carried out. The log notes
                     each one as "fault: garbage", "fault: split", "fault: dropped",
                     "fault: corrupt CRC" or "fault: exception".
  --seed N           where the random faults' sequence starts (0-4294967295, default 1): the
                     same seed and requests give the same faults
  -h, --help         show this text and exit

Signals, to play a production line:
  SIGUSR1            another module takes this one's place: every register at its factory value,
                     the serial side at )" +
                       factoryLineWords() + R"(, a new random ID (logged)
  SIGUSR2            the module is disconnected: it hears and answers nothing until the next
                     SIGUSR2 connects it again (logged)

Example:
  zarvel-sim --com 1 --set 0x21=0x1234 --strict
  then open COM1 )" + "at " +
                       factoryRate() + " in ZARVEL" + R"( Console.

Exit status: 0 after a clean stop, 1 when the module cannot be started, 2 on a bad command line.
)");
}

}  // namespace zarvel::sim
