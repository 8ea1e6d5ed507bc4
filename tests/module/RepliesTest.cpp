/*
 * Checks how the module's reply frames are handled. Their full length is predicted from the first
 * bytes. The expected reply's station, function, first register and quantity are taken from the
 * request. Each frame is then judged as an answer, an exception, unrelated or invalid, and
 * register values and echoed values are extracted from it. Sealed frames carry a computed CRC,
 * while raw frames are used byte for byte, so malformed frames can be built.
 */
#include <gtest/gtest.h>

#include <string>

#include "module/RegisterMap.h"
#include "module/Replies.h"

namespace zarvel::module {
namespace {

Bytes sealed(const char* text) { return GetSealedFrame(text); }
Bytes raw(const char* text) { return GetByteArrForHexString(text, " "); }

// A read answer is 3 header bytes, plus the byte count, plus 2 CRC bytes: a count of 0x0A gives 15
// and 0xFF gives 260. A write echo is always 8 bytes, and an exception (high bit set) is 5 bytes.
// Until the byte count arrives, and for functions not listed, the length is unknown.
TEST(AnnouncedReplyLength, FollowsFunctionCodeAndByteCount) {
    struct Case {
        const char* start;
        std::optional<std::size_t> length;
    };
    const Case cases[] = {
        {"00", std::nullopt}, {"00 03", std::nullopt},  // byte count not yet here
        {"00 03 00", 5},      {"00 03 0A", 15},
        {"00 03 FF", 260},    {"00 06", 8},
        {"00 10", 8},         {"00 83", 5},
        {"00 90 02", 5},      {"00 05", std::nullopt},  // a function the module never answers
    };
    EXPECT_EQ(announcedReplyLength({}), std::nullopt);
    for (const Case& c : cases) {
        EXPECT_EQ(announcedReplyLength(raw(c.start)), c.length) << c.start;
    }
}

// The station comes from byte 0 and the function from byte 1. The first register comes from bytes
// 2–3, and the quantity from bytes 4–5 for reads and multi-writes. A single write always counts as
// one register.
TEST(ExpectationOf, TakesStationFunctionAndQuantityFromTheRequest) {
    const auto read = expectationOf(sealed("00 03 00 28 00 04"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->station, 0);
    EXPECT_EQ(read->function, kFunctionRead);
    EXPECT_EQ(read->firstRegister, 0x0028);
    EXPECT_EQ(read->quantity, 4);

    const auto writeOne = expectationOf(sealed("07 06 01 09 55 AA"));
    ASSERT_TRUE(writeOne);
    EXPECT_EQ(writeOne->station, 7);
    EXPECT_EQ(writeOne->function, kFunctionWriteOne);
    EXPECT_EQ(writeOne->firstRegister, 0x0109);
    EXPECT_EQ(writeOne->quantity, 1);

    const auto writeMany = expectationOf(sealed("00 10 01 F4 00 02 04 00 01 00 02"));
    ASSERT_TRUE(writeMany);
    EXPECT_EQ(writeMany->function, kFunctionWriteMany);
    EXPECT_EQ(writeMany->firstRegister, 0x01F4);
    EXPECT_EQ(writeMany->quantity, 2);

    EXPECT_FALSE(expectationOf(sealed("00 03 00 28")));        // too short for a request
    EXPECT_FALSE(expectationOf(sealed("00 04 00 28 00 04")));  // input registers: not served
}

struct JudgeCase {
    const char* name;
    Bytes frame;
    const char* request;
    Verdict verdict;
};

// Prints each case by its name in failure messages, instead of a byte dump of the struct.
void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.name; }

class JudgeReply : public ::testing::TestWithParam<JudgeCase> {};

// The expectation always comes from a sealed request, so only the reply frame varies between
// cases.
TEST_P(JudgeReply, Decides) {
    const JudgeCase& c = GetParam();
    const auto expected = expectationOf(sealed(c.request));
    ASSERT_TRUE(expected);
    EXPECT_EQ(judgeReply(c.frame, *expected), c.verdict) << GetHEXString(c.frame);
}

constexpr const char* kReadOne = "00 03 00 21 00 01";
constexpr const char* kReadFour = "00 03 00 28 00 04";
constexpr const char* kReset = "00 06 01 09 55 AA";
constexpr const char* kWriteOffsets = "00 10 01 F4 00 04 08 00 01 00 02 00 03 00 04";

// An answer must match the station, the function and, for echoes, the register and quantity. A
// read may hold fewer registers than asked but not more. A single-write echo with a different
// value is still an answer; its value is checked elsewhere. An exception must carry the request's
// function with the high bit set and be exactly five bytes. A CRC failure, a truncated frame or an
// empty frame is invalid. The byte count must match the data exactly.
INSTANTIATE_TEST_SUITE_P(
    Frames, JudgeReply,
    ::testing::Values(
        JudgeCase{"ReadAnswer", sealed("00 03 02 12 34"), kReadOne, Verdict::Answer},
        JudgeCase{"ReadAnswerOfAllFourAsked", sealed("00 03 08 00 01 00 02 00 03 00 04"), kReadFour,
                  Verdict::Answer},
        // Fewer registers than asked is still an answer, on purpose: the window decodes the
        // registers it holds and leaves the targets of the missing ones.
        JudgeCase{"FewerRegistersThanAskedStillAnswerForTheWindowsTolerantDecoding",
                  sealed("00 03 02 00 FD"), kReadFour, Verdict::Answer},
        // The ten-byte answer of the five-register probe, arriving after a one-register read.
        JudgeCase{"MoreRegistersThanAsked", sealed("00 03 0A 00 00 00 01 00 02 00 03 00 04"),
                  kReadOne, Verdict::Unrelated},
        JudgeCase{"OneRegisterMoreThanAsked", sealed("00 03 0A 00 01 00 02 00 03 00 04 00 05"),
                  kReadFour, Verdict::Unrelated},
        JudgeCase{"WriteEchoOfAnotherRegister", sealed("00 06 00 25 55 AA"), kReset,
                  Verdict::Unrelated},
        JudgeCase{"WriteEchoOfAnotherValueIsLeftToTheCaller", sealed("00 06 01 09 55 AB"), kReset,
                  Verdict::Answer},
        JudgeCase{"WriteManyEchoOfAnotherRegister", sealed("00 10 01 F5 00 04"), kWriteOffsets,
                  Verdict::Unrelated},
        JudgeCase{"WriteManyEchoOfAnotherQuantity", sealed("00 10 01 F4 00 02"), kWriteOffsets,
                  Verdict::Unrelated},
        JudgeCase{"WriteEcho", sealed("00 06 01 09 55 AA"), kReset, Verdict::Answer},
        JudgeCase{"WriteManyEcho", sealed("00 10 01 F4 00 04"), kWriteOffsets, Verdict::Answer},
        JudgeCase{"Exception", sealed("00 83 02"), kReadOne, Verdict::Exception},
        JudgeCase{"WriteException", sealed("00 86 03"), kReset, Verdict::Exception},
        JudgeCase{"ExceptionOfAnotherFunction", sealed("00 90 02"), kReadOne, Verdict::Unrelated},
        JudgeCase{"ExceptionTooLong", sealed("00 83 02 00"), kReadOne, Verdict::Unrelated},
        JudgeCase{"AnotherStation", sealed("01 03 02 12 34"), kReadOne, Verdict::Unrelated},
        JudgeCase{"WriteEchoUnderRead", sealed("00 10 01 F4 00 04"), kReadFour, Verdict::Unrelated},
        JudgeCase{"ReadAnswerUnderWrite", sealed("00 03 02 12 34"), kWriteOffsets,
                  Verdict::Unrelated},
        // Its CRC bytes F0 F1 would be taken for the data the byte count announces.
        JudgeCase{"ByteCountBeyondData", raw("00 03 02 F0 F1"), kReadOne, Verdict::Unrelated},
        JudgeCase{"ByteCountShortOfData", sealed("00 03 01 12 34"), kReadOne, Verdict::Unrelated},
        // Six bytes whose last two happen to be their CRC: not the eight-byte echo.
        JudgeCase{"ShortEcho", raw("00 06 4E 6A 55 AA"), kReset, Verdict::Unrelated},
        JudgeCase{"BadCrc", raw("00 03 02 12 34 00 00"), kReadOne, Verdict::Invalid},
        JudgeCase{"TooShort", sealed("00 03"), kReadOne, Verdict::Invalid},
        JudgeCase{"Empty", Bytes{}, kReadOne, Verdict::Invalid}),
    [](const auto& info) { return std::string(info.param.name); });

// Register i is read from bytes 3+2i and 4+2i, but only within the byte count, so the CRC is never
// taken as data.
TEST(AnswerRegister, ReadsOnlyDataBytesBeforeTheCrc) {
    // Byte count 2, data 00 FD, CRC 44 05: register 1 would be the CRC.
    const Bytes shortAnswer = raw("00 03 02 00 FD 44 05");
    ASSERT_TRUE(CheckCRC(shortAnswer, 7));
    EXPECT_EQ(answerRegister(shortAnswer, 0), 0x00FD);
    EXPECT_EQ(answerRegister(shortAnswer, 1), std::nullopt);

    const Bytes full = sealed("00 03 04 01 02 03 04");
    EXPECT_EQ(answerRegister(full, 0), 0x0102);
    EXPECT_EQ(answerRegister(full, 1), 0x0304);
    EXPECT_EQ(answerRegister(full, 2), std::nullopt);

    // A byte count smaller than the data present bounds what is read, and an odd byte leftover
    // makes no register.
    EXPECT_EQ(answerRegister(sealed("00 03 01 12 34"), 0), std::nullopt);
    // Here the count of 3 covers 12 34 56, so register 1 would need a fourth data byte.
    EXPECT_EQ(answerRegister(sealed("00 03 03 12 34 56"), 1), std::nullopt);
    EXPECT_EQ(answerRegister(raw("00 03"), 0), std::nullopt);
}

// Only an eight-byte echo yields a value; six bytes that happen to end in a valid CRC do not.
TEST(EchoedValue, OnlyFromAFullEchoAndExceptionCode) {
    EXPECT_EQ(echoedValue(sealed("00 06 01 09 55 AA")), 0x55AA);
    EXPECT_EQ(echoedValue(raw("00 06 4E 6A 55 AA")), std::nullopt);
    EXPECT_EQ(exceptionCode(sealed("00 83 02")), 2);
}

// One register gives 5 + 2 = 7 bytes. The probe's 15 bytes are 5 plus ten data bytes, which agrees
// with the length announced by a count of 0x0A.
TEST(ReadAnswerLength, FollowsTheQuantityAndGivesTheProbesFifteenBytes) {
    EXPECT_EQ(readAnswerLength(1), 7u);
    EXPECT_EQ(kProbeReplyBytes, 15u);
    EXPECT_EQ(announcedReplyLength(sealed("00 03 0A 00 00 00 00 00 00 00 00 00 00")),
              kProbeReplyBytes);
}

}  // namespace
}  // namespace zarvel::module
