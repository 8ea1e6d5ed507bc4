// The shapes of what the program prints: a module's JSON, its text, find's JSON, record rows and
// log lines.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>

#include "cli/ExitStatus.h"
#include "cli/ModuleReport.h"
#include "cli/PortList.h"
#include "cli/TraceFile.h"
#include "cli/TrafficLog.h"
#include "platform/SerialLibrary.h"

namespace zarvel::cli {
namespace {

const module::Setting* named(std::string_view name) { return module::findSetting(name); }

// The report is for COM3 on /dev/pts/4 at 9600 8N1, station 0. Baud 5 and stop bits 1 are listed
// values, while parity 7 is not, so each test can show both paths.
ModuleReport sampleReport() {
    ModuleReport r = reportFor({3, "/dev/pts/4", "COM3"}, 9600, Framing{}, 0);
    r.values = {{named("frame-id"), 1},
                {named("serial-baud"), 5},
                {named("serial-stop-bits"), 1},
                {named("serial-parity"), 7}};
    return r;
}

// The expected line lists keys alphabetically, as a QJsonObject keeps them. raw holds the register
// numbers, while settings holds what they mean: serial-baud 5 becomes 9600, stop bits 1 becomes
// the string "1.5", and parity 7, outside its list, becomes null.
TEST(OutputTest, ModuleJsonHasNumbersStringsAndNullForValuesOutsideTheList) {
    EXPECT_EQ(
        jsonLine(moduleJson(sampleReport())),
        R"({"baud":9600,"device":"/dev/pts/4","framing":"8N1","port":"COM3",)"
        R"("raw":{"frame-id":1,"serial-baud":5,"serial-parity":7,"serial-stop-bits":1},)"
        R"("settings":{"frame-id":1,"serial-baud":9600,"serial-parity":null,"serial-stop-bits":"1.5"},)"
        R"("station":0})");
    // The one out-of-list value gives exactly one warning, naming the setting and its raw number,
    // which explains the null under settings.
    const auto warnings = valueWarnings(sampleReport());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("serial-parity"), std::string::npos);
    EXPECT_NE(warnings[0].find("7"), std::string::npos);
}

TEST(OutputTest, FailureAndChangesAddTheirMembers) {
    ModuleReport r = sampleReport();
    r.failure = Failure{ExitStatus::NoReply, "COM3: no reply"};
    r.changes = std::vector<Change>{{named("serial-parity"), 0, 2}};
    const QJsonObject json = moduleJson(r);
    // A failure adds an error object with the status's code (4 for NoReply) and its message, and a
    // changes vector adds the changed settings' names as an array.
    EXPECT_EQ(json["error"].toObject(), (QJsonObject{{"code", 4}, {"message", "COM3: no reply"}}));
    EXPECT_EQ(json["changed"].toArray(), QJsonArray{"serial-parity"});
    // Once a failure is set, moduleText gives an empty string, even though values and changes are
    // present.
    EXPECT_EQ(moduleText(r), "");
}

TEST(OutputTest, TextNamesThePortAndShowsOneSettingPerLine) {
    // Rows follow the report's value order, not the JSON's key order. Each value starts after a
    // 22-character field of two spaces and the padded name, and an out-of-list value shows as a
    // question mark with its register value.
    EXPECT_EQ(moduleText(sampleReport()),
              "COM3 (/dev/pts/4), 9600 8N1:\n"
              "  frame-id            1\n"
              "  serial-baud         9600\n"
              "  serial-stop-bits    1.5\n"
              "  serial-parity       ? (register value 7)\n");
    ModuleReport applied = sampleReport();
    // A change prints old and new by meaning, so 0 to 2 reads none -> even; an emptied change list
    // prints nothing to change instead.
    applied.changes = std::vector<Change>{{named("serial-parity"), 0, 2}};
    EXPECT_NE(moduleText(applied).find("serial-parity       none -> even"), std::string::npos);
    applied.changes->clear();
    EXPECT_NE(moduleText(applied).find("nothing to change"), std::string::npos);
}

TEST(OutputTest, FindJsonNamesPortRateFramingAndRandomId) {
    const FoundModule found{{0, "/dev/pts/9", "/dev/pts/9"},
                            57600,
                            Framing{8, Framing::Parity::Odd, Framing::StopBits::One},
                            14972};
    // Framing is written as a three-character code, here eight data bits, odd parity and one stop
    // bit, and the random ID stays a plain number.
    EXPECT_EQ(
        jsonLine(foundJson(found)),
        R"({"baud":57600,"device":"/dev/pts/9","framing":"8O1","port":"/dev/pts/9","random-id":14972})");
    EXPECT_EQ(foundText(found), "/dev/pts/9: 57600 8O1, random ID 14972");
}

TEST(OutputTest, RecordRowsCarryTimePortRandomIdEverySettingAndResult) {
    // The header fixes the column order: time, port, random ID, one column per setting, then
    // result; both rows below depend on this order.
    EXPECT_EQ(traceHeader(),
              "time,port,random-id,frame-id,serial-baud,can-baud,serial-stop-bits,serial-parity,"
              "work-mode,can-reply-timeout,can-frame-type,can-frame-format,result");
    ModuleReport r = sampleReport();
    // Only recorded values fill cells and all other settings stay empty; baud 6 is written as
    // 19200 and parity 2 as even, while the random ID stays a number.
    r.recorded = {
        {named("random-id"), 14972}, {named("serial-baud"), 6}, {named("serial-parity"), 2}};
    const QDateTime time = QDateTime::fromString("2026-12-13T18:45:00Z", Qt::ISODate);
    EXPECT_EQ(traceRow(time, r), "2026-12-13T18:45:00Z,COM3,14972,,19200,,,even,,,,,ok");
    // A failure replaces ok with "error", the status code and the message, and the cell is quoted
    // with its inner quotes doubled.
    r.failure = Failure{ExitStatus::VerifyMismatch,
                        "COM3: serial-parity was written as \"odd\", read even"};
    EXPECT_EQ(traceRow(time, r),
              "2026-12-13T18:45:00Z,COM3,14972,,19200,,,even,,,,,"
              "\"error 6: COM3: serial-parity was written as \"\"odd\"\", read even\"");
    // A cell a spreadsheet would read as a formula is written as text, as in the history's CSV.
    r.port.name = "=COM3";
    // The failure is cleared, so the row ends in ok and differs from the first only by the
    // apostrophe before =COM3.
    r.failure.reset();
    EXPECT_EQ(traceRow(time, r), "2026-12-13T18:45:00Z,'=COM3,14972,,19200,,,even,,,,,ok");
}

TEST(OutputTest, LogLinesCarryTimePortDirectionAndHex) {
    // A log line is the given timestamp text, the port, sent or received by the flag, and the
    // bytes as upper-case hex pairs separated by spaces.
    EXPECT_EQ(TrafficLog::line("2026-12-13T18:45:00.123Z", "COM3", true, {0x00, 0x03, 0x1F}),
              "2026-12-13T18:45:00.123Z COM3 sent 00 03 1F");
    EXPECT_EQ(TrafficLog::line("t", "/dev/pts/4", false, {0xAB}), "t /dev/pts/4 received AB");
}

TEST(OutputTest, SeveralPortsEndWithTheStatusOfTheFirstThatFailed) {
    using S = ExitStatus;
    // combinedStatus gives the first status that is not Ok in list order, ignoring later ones, and
    // Ok only when every entry is Ok.
    EXPECT_EQ(combinedStatus(std::vector<S>{S::Ok, S::Ok}), S::Ok);
    EXPECT_EQ(combinedStatus(std::vector<S>{S::Ok, S::NoReply, S::PortUnavailable}), S::NoReply);
    EXPECT_EQ(combinedStatus(std::vector<S>{S::VerifyMismatch, S::Ok}), S::VerifyMismatch);
}

TEST(OutputTest, PortLinesTellWhatTheDeviceIsAndJsonCarriesTheUsbIdentity) {
    // The entry has no ports-folder entry and a kOk result, so the JSON shows entry and reason as
    // null and openable as true.
    PortEntry adapter{33, "/dev/ttyUSB0", std::nullopt, sio::kOk, DeviceIdentity{}};
    adapter.identity->node = "/dev/ttyUSB0";
    adapter.identity->kind = DeviceKind::UsbAdapter;
    adapter.identity->usb =
        UsbIdentity{"0403",     "6001",
                    "FTDI",     "FT232R USB UART",
                    "A10K1234", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"};
    // The port name is padded to eight characters and the device is followed by two spaces. A USB
    // adapter then adds vendor:product, manufacturer, product and serial.
    EXPECT_EQ(portText(adapter),
              "COM33   /dev/ttyUSB0  USB adapter 0403:6001 FTDI FT232R USB UART, serial A10K1234");
    EXPECT_EQ(jsonLine(portJson(adapter)),
              R"({"device":"/dev/ttyUSB0","entry":null,"kind":"usb-adapter","openable":true,)"
              R"("port":"COM33","reason":null,"usb":{"by-id":)"
              R"("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0",)"
              R"("manufacturer":"FTDI","pid":"6001","product":"FT232R USB UART",)"
              R"("serial":"A10K1234","vid":"0403"}})");

    // A pseudo-terminal through the ports folder: no USB object; a port whose device has gone:
    // no kind either.
    PortEntry simulator{5, "/dev/pts/7", "/home/t/.config/zarvel-console/ports/COM5", sio::kOk,
                        DeviceIdentity{}};
    // A pseudo-terminal gets a kind but no USB object.
    simulator.identity->node = "/dev/pts/7";
    simulator.identity->kind = DeviceKind::PseudoTerminal;
    EXPECT_EQ(portText(simulator), "COM5    /dev/pts/7  pseudo-terminal");
    const QJsonObject simulatorJson = portJson(simulator);
    EXPECT_EQ(simulatorJson["kind"].toString(), "pseudo-terminal");
    EXPECT_TRUE(simulatorJson["usb"].isNull());
    // A port with kBadPort and no identity has neither kind nor usb in its JSON.
    const PortEntry gone{6, "/dev/ttyUSB9", "/home/t/.config/zarvel-console/ports/COM6",
                         sio::kBadPort, std::nullopt};
    EXPECT_TRUE(portJson(gone)["kind"].isNull());
    EXPECT_TRUE(portJson(gone)["usb"].isNull());
}

}  // namespace
}  // namespace zarvel::cli
