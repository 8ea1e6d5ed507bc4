/*
 * Drives ModuleSimulator::handle() with Modbus RTU frames and compares the replies as hex text,
 * with an empty reply meaning silence. A parameterised table covers ordinary reads and writes and
 * the exception answers. Each exception answer is the function code with its high bit set,
 * followed by an exception code: 02 where an address lies outside what may be read or written, 03
 * for a bad value, quantity or length. Separate tests cover CRC damage, read-back of writes,
 * all-or-nothing multiple writes, serial registers that follow the line, reset and restart, module
 * replacement, and the configured faults.
 */
#include <gtest/gtest.h>

#include <set>

#include "module/RegisterMap.h"
#include "tools/sim/ModuleSimulator.h"

namespace zarvel::sim {
namespace {

// Payloads are written without their CRC, and the helper seals them into complete frames.
Bytes frameOf(std::string_view payloadHex) { return GetSealedFrame(payloadHex); }

// Only the reply bytes are compared; the outcome's note is dropped. Every call is made at time 0
// unless a time is given.
std::string replyTo(ModuleSimulator& module, std::string_view payloadHex, std::uint64_t nowMs = 0) {
    return GetHEXString(module.handle(frameOf(payloadHex), nowMs).reply);
}

std::string sealedHex(std::string_view payloadHex) { return GetHEXString(frameOf(payloadHex)); }

// Requests and the module's answers, written as payloads without CRC; "" is silence.
struct Exchange {
    const char* name;
    const char* request;
    const char* reply;
};
// googletest uses this to name a failing parameter by its name and request.
void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name << ": " << e.request; }

SimulatorSettings startingAt(const LineSettings& line) {
    SimulatorSettings settings;
    settings.line = line;
    return settings;
}

class ExchangeTable : public ::testing::TestWithParam<Exchange> {};

TEST_P(ExchangeTable, AnswersAsTheModuleWould) {
    ModuleSimulator module;
    const Exchange& e = GetParam();
    // An empty reply text means silence, compared with "" rather than with a sealed empty frame.
    const std::string expected = *e.reply ? sealedHex(e.reply) : "";
    EXPECT_EQ(replyTo(module, e.request), expected);
}

// The last two entries, a different station and a frame of only one byte, get no answer at all.
INSTANTIATE_TEST_SUITE_P(
    Requests, ExchangeTable,
    ::testing::Values(
        Exchange{"SerialBaud", "00 03 00 1F 00 01", "00 03 02 00 05"},
        Exchange{"Probe", "00 03 00 00 00 05", "00 03 0A 5A 56 00 01 01 03 00 02 00 04"},
        Exchange{"RandomId", "00 03 00 21 00 01", "00 03 02 3A 7C"},
        Exchange{"CanReplyTimeout", "00 03 00 27 00 01", "00 03 02 00 01"},
        Exchange{"AllChannels", "00 03 00 28 00 04", "00 03 08 00 00 00 00 00 FD 00 F8"},
        Exchange{"AllOffsets", "00 03 01 F4 00 04", "00 03 08 00 00 00 00 00 00 00 00"},
        Exchange{"SerialBlock", "00 03 00 1F 00 06",
                 "00 03 0C 00 05 00 05 3A 7C 00 00 00 00 00 00"},
        Exchange{"WriteFrameId", "00 06 00 01 01 2C", "00 06 00 01 01 2C"},
        Exchange{"WriteParityEven", "00 06 00 23 00 02", "00 06 00 23 00 02"},
        Exchange{"WriteCanBaud43000", "00 06 00 20 00 08", "00 06 00 20 00 08"},
        Exchange{"WriteAllOffsets", "00 10 01 F4 00 04 08 00 0A 00 14 FF F6 00 00",
                 "00 10 01 F4 00 04"},
        Exchange{"UnsupportedFunction", "00 04 00 1F 00 01", "00 84 01"},
        Exchange{"ReadGapInMap", "00 03 00 26 00 01", "00 83 02"},
        Exchange{"ReadAcrossGap", "00 03 00 24 00 02", "00 83 02"},
        Exchange{"ReadWriteOnlyRestart", "00 03 00 25 00 01", "00 83 02"},
        Exchange{"ReadWriteOnlyReset", "00 03 01 09 00 01", "00 83 02"},
        Exchange{"ReadPastAddressSpace", "00 03 FF FF 00 02", "00 83 02"},
        Exchange{"ReadQuantityZero", "00 03 00 1F 00 00", "00 83 03"},
        Exchange{"ReadQuantityTooLarge", "00 03 00 00 00 7E", "00 83 03"},
        Exchange{"ReadWithTrailingByte", "00 03 00 1F 00 01 00", "00 83 03"},
        Exchange{"WriteReadOnlyRandomId", "00 06 00 21 12 34", "00 86 02"},
        Exchange{"WriteChannel3", "00 06 00 2A 00 01", "00 86 02"},
        Exchange{"WriteUnmapped", "00 06 00 26 00 01", "00 86 02"},
        Exchange{"WriteBaudIndex12", "00 06 00 1F 00 0C", "00 86 03"},
        Exchange{"WriteStopBits3", "00 06 00 22 00 03", "00 86 03"},
        Exchange{"WriteWorkMode2", "00 06 00 24 00 02", "00 86 03"},
        Exchange{"WriteFrameTypeHighByte", "00 06 00 28 01 00", "00 86 03"},
        Exchange{"RestartWithoutGuard", "00 06 00 25 00 01", "00 86 03"},
        Exchange{"ResetWithoutGuard", "00 06 01 09 AA 55", "00 86 03"},
        Exchange{"MultipleByteCountMismatch", "00 10 01 F4 00 02 02 00 01", "00 90 03"},
        Exchange{"MultipleQuantityZero", "00 10 01 F4 00 00 00", "00 90 03"},
        Exchange{"MultipleIntoReadOnly", "00 10 00 20 00 02 04 00 01 00 01", "00 90 02"},
        Exchange{"OtherStation", "05 03 00 1F 00 01", ""}, Exchange{"AddressOnly", "00", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleSimulatorTest, ExactBytesOfAReadReplyAndAnException) {
    ModuleSimulator module;
    // The CRC bytes B4 1D are written out by hand, so this check does not rest only on the sealing
    // helper.
    EXPECT_EQ(
        GetHEXString(module.handle({0x00, 0x03, 0x00, 0x1F, 0x00, 0x01, 0xB4, 0x1D}, 0).reply),
        "00 03 02 00 05 45 87");
    const Bytes exception = module.handle(frameOf("00 03 00 26 00 01"), 0).reply;
    // An exception reply has 3 payload bytes and a 2-byte CRC.
    ASSERT_EQ(exception.size(), 5u);
    EXPECT_TRUE(CheckCRC(exception, 5));
}

TEST(ModuleSimulatorTest, StaysSilentOnAnyDamagedByte) {
    ModuleSimulator module;
    const Bytes good = frameOf("00 03 00 1F 00 01");
    // One bit is flipped in each byte in turn, including both CRC bytes. Each damaged frame must
    // get no reply but must leave a note explaining why.
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes damaged = good;
        damaged[i] ^= 0x10;
        const Outcome outcome = module.handle(damaged, 0);
        EXPECT_TRUE(outcome.reply.empty()) << "byte " << i;
        EXPECT_FALSE(outcome.note.empty()) << "byte " << i;
    }
}

TEST(ModuleSimulatorTest, WritesAreReadBack) {
    ModuleSimulator module;
    // These replies are discarded; only the register contents are checked, by reading them back.
    replyTo(module, "00 06 00 01 01 2C");
    replyTo(module, "00 06 00 27 00 64");
    replyTo(module, "00 10 01 F4 00 04 08 00 0A 00 14 FF F6 00 00");
    EXPECT_EQ(replyTo(module, "00 03 00 01 00 01"), sealedHex("00 03 02 01 2C"));
    EXPECT_EQ(replyTo(module, "00 03 00 27 00 01"), sealedHex("00 03 02 00 64"));
    EXPECT_EQ(replyTo(module, "00 03 01 F4 00 04"), sealedHex("00 03 08 00 0A 00 14 FF F6 00 00"));
}

TEST(ModuleSimulatorTest, RefusedMultipleWriteChangesNothing) {
    ModuleSimulator module;
    // Stop bits 1 and parity 2 are fine, work mode 3 is not: nothing of the three is written.
    EXPECT_EQ(replyTo(module, "00 10 00 22 00 03 06 00 01 00 02 00 03"), sealedHex("00 90 03"));
    // All three registers still read 0 after the refused write.
    EXPECT_EQ(replyTo(module, "00 03 00 22 00 03"), sealedHex("00 03 06 00 00 00 00 00 00"));
}

TEST(ModuleSimulatorTest, StartsWithSerialRegistersDescribingItsLine) {
    // The baud register holds an index: 5 at the default 9600 and 6 here for 19200. Stop bits read
    // 2 and parity reads 1.
    ModuleSimulator module(startingAt({19200, 8, Parity::Odd, StopBits::Two}));
    EXPECT_EQ(replyTo(module, "00 03 00 22 00 02"), sealedHex("00 03 04 00 02 00 01"));
    EXPECT_EQ(replyTo(module, "00 03 00 1F 00 01"), sealedHex("00 03 02 00 06"));
}

TEST(ModuleSimulatorTest, ResetEchoesAndReturnsTheSerialSideTo9600_8N1) {
    ModuleSimulator module(startingAt({19200, 8, Parity::Even, StopBits::Two}));
    // Only the guard value 55 AA resets the module; the table shows AA 55 being refused with code
    // 03.
    const std::string reset = sealedHex("00 06 01 09 55 AA");
    EXPECT_EQ(replyTo(module, "00 06 01 09 55 AA"), reset);
    EXPECT_EQ(module.line(), (LineSettings{9600, 8, Parity::None, StopBits::One}));
    EXPECT_EQ(replyTo(module, "00 03 00 1F 00 01"), sealedHex("00 03 02 00 05"));
    EXPECT_EQ(replyTo(module, "00 03 00 22 00 02"), sealedHex("00 03 04 00 00 00 00"));
}

TEST(ModuleSimulatorTest, RestartEchoesThenIgnoresInputAndComesBackWithStoredSettings) {
    SimulatorSettings settings;
    settings.restartMs = 300;
    ModuleSimulator module(settings);
    // These writes change the registers but not the live line, which stays at 9600 until a
    // restart.
    replyTo(module, "00 06 00 1F 00 06", 0);  // 19200, in effect after the restart
    replyTo(module, "00 06 00 23 00 01", 0);  // odd parity
    EXPECT_EQ(module.line().baud, 9600);

    // The restart comes at 1000 and restartMs is 300, so the module is silent through 1299 and
    // answers from 1300 at the stored settings.
    const Outcome restart = module.handle(frameOf("00 06 00 25 AA 55"), 1000);
    EXPECT_EQ(GetHEXString(restart.reply), sealedHex("00 06 00 25 AA 55"));
    EXPECT_NE(restart.note.find("restart"), std::string::npos);
    EXPECT_TRUE(module.restarting(1299));
    EXPECT_EQ(replyTo(module, "00 03 00 1F 00 01", 1299), "");

    EXPECT_FALSE(module.restarting(1300));
    EXPECT_EQ(replyTo(module, "00 03 00 1F 00 01", 1300), sealedHex("00 03 02 00 06"));
    EXPECT_EQ(module.line(), (LineSettings{19200, 8, Parity::Odd, StopBits::One}));
}

// The fault of a restart that does not take: the registers hold the new line, the module talks
// at its old one.
TEST(ModuleSimulatorTest, ARestartThatKeepsTheLineComesBackAtTheOldSettings) {
    SimulatorSettings settings;
    // The baud register reads back 6 while the line stays at the factory settings.
    settings.faults.restartKeepsLine = true;
    ModuleSimulator module(settings);
    replyTo(module, "00 06 00 1F 00 06", 0);  // 19200
    replyTo(module, "00 06 00 25 AA 55", 0);
    EXPECT_EQ(module.line(), kFactoryLine);
    EXPECT_EQ(replyTo(module, "00 03 00 1F 00 01", 1000), sealedHex("00 03 02 00 06"));
}

TEST(ModuleSimulatorTest, RestartKeepsAnImpossibleStoredIndexOutOfTheLine) {
    ModuleSimulator module;
    // store() bypasses the write checks; a written index of 12 is refused with code 03. Restart
    // must therefore cope with an index that maps to no rate, and it keeps 9600.
    module.registers().store(zarvel::module::kRegSerialBaud, 12);
    replyTo(module, "00 06 00 25 AA 55");
    EXPECT_EQ(module.line().baud, 9600);
}

TEST(ModuleSimulatorTest, AReplacedModuleIsAtFactorySettingsWithARandomIdOfItsOwn) {
    SimulatorSettings settings;
    settings.line.baud = 115200;
    ModuleSimulator module(settings);
    module.registers().store(module::kRegCanReplyTimeout, 500);
    std::set<std::uint16_t> ids = {*module.registers().read(module::kRegRandomId)};
    std::uint16_t last = 0;
    // After 1000 replacements the set holds 1001 IDs, so no ID, the first one included, came back.
    for (int swap = 0; swap < 1000; ++swap) ids.insert(last = module.replaceModule());
    EXPECT_EQ(ids.size(), 1001u);  // no ID came back
    EXPECT_EQ(*module.registers().read(module::kRegRandomId), last);
    EXPECT_EQ(module.line().baud, 9600);
    // Both the CAN reply timeout and the serial line return to factory values, even though this
    // module started at 115200.
    EXPECT_EQ(*module.registers().read(module::kRegCanReplyTimeout), 1);
    EXPECT_EQ(replyTo(module, "00 03 00 1F 00 01"), sealedHex("00 03 02 00 05"));
}

TEST(ModuleSimulatorTest, FaultsCorruptTheCrcOrForceAnException) {
    SimulatorSettings settings;
    settings.faults.corruptCrc = true;
    ModuleSimulator corrupt(settings);
    const Bytes reply = corrupt.handle(frameOf("00 03 00 1F 00 01"), 0).reply;
    // The length stays the same and the payload is intact; only the two CRC bytes are wrong.
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_FALSE(CheckCRC(reply, 7));
    EXPECT_EQ(GetHEXString(Bytes(reply.begin(), reply.begin() + 5)), "00 03 02 00 05");

    // The faults are cleared so that the CRC corruption does not carry over to the next module.
    settings.faults = Faults{};
    settings.faults.forcedException = 4;
    ModuleSimulator refusing(settings);
    // A valid write that would normally be echoed is answered with exception code 04 instead.
    EXPECT_EQ(replyTo(refusing, "00 06 00 1F 00 05"), sealedHex("00 86 04"));
    EXPECT_EQ(replyTo(refusing, "01 03 00 1F 00 01"), "");  // still only station 0
}

TEST(ModuleSimulatorTest, IgnoredWritesAreEchoedButKeepTheValue) {
    SimulatorSettings settings;
    settings.faults.ignoredWrites = {zarvel::module::kRegSerialParity};
    ModuleSimulator module(settings);
    // The write is echoed as if it had been carried out, but the register keeps its value of 0.
    EXPECT_EQ(replyTo(module, "00 06 00 23 00 02"), sealedHex("00 06 00 23 00 02"));
    EXPECT_EQ(module.registers().read(zarvel::module::kRegSerialParity), 0);
    // Several registers at once: the others take their values.
    EXPECT_EQ(replyTo(module, "00 10 00 22 00 02 04 00 02 00 01"), sealedHex("00 10 00 22 00 02"));
    EXPECT_EQ(module.registers().read(zarvel::module::kRegSerialStopBits), 2);
    EXPECT_EQ(module.registers().read(zarvel::module::kRegSerialParity), 0);
}

}  // namespace
}  // namespace zarvel::sim
