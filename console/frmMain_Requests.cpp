// The read, set and command buttons of the main window, and SendHexCommand through which every
// request leaves.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <optional>
#include <string>

#include "console/ConsoleMessages.h"
#include "console/PendingCodes.h"
#include "console/RequestText.h"
#include "console/frmMain.h"
#include "module/RegisterMap.h"
#include "module/RegisterValues.h"
#include "module/Requests.h"
#include "serial/cComm.h"

namespace zarvel {

namespace {

using Button = QPushButton* frmMain::*;
using TextBox = QLineEdit* frmMain::*;
using List = QComboBox* frmMain::*;

// A function 03 read of `quantity` registers. Its fields are blanked before sending, so that a
// field still blank afterwards shows that no answer came.
struct ReadRequest {
    Button button;
    std::uint16_t firstRegister;
    std::uint16_t quantity;
    // Copied into PendingCode before sending, so that ParseResponse's decoding picks the boxes or
    // list this request's answer belongs to.
    std::int32_t code;
    // Every non-null entry is set to a single space; null entries are skipped. Reads with neither
    // blank texts nor a blank list, such as the serial baud, CAN baud and work mode reads, keep
    // showing the old selection.
    std::array<TextBox, 4> blankTexts{};
    // Set to index -1 so that no entry shows until an answer selects one.
    List blankList = nullptr;
};

// Each entry becomes one button's handler in connectRequestButtons. The lambdas keep a reference
// to their entry, which is fine because this table has static storage. The "all" reads ask for 4
// registers starting at the first one, so the four fields fill in that order.
constexpr ReadRequest kReadRequests[] = {
    {&frmMain::Command20, module::kRegFrameId, 1, pending::kFrameId, {&frmMain::fhGPRSaddr}},
    {&frmMain::Command7, module::kRegSerialBaud, 1, pending::kSerialBaud},
    {&frmMain::Command26, module::kRegCanBaud, 1, pending::kCanBaud},
    {&frmMain::Command29, module::kRegRandomId, 1, pending::kRandomId, {&frmMain::random_ID}},
    {&frmMain::Command65,
     module::kRegSerialStopBits,
     1,
     pending::kSerialStopBits,
     {},
     &frmMain::usart_stop},
    {&frmMain::Command55,
     module::kRegSerialParity,
     1,
     pending::kSerialParity,
     {},
     &frmMain::usart_PS},
    {&frmMain::Command30, module::kRegWorkMode, 1, pending::kWorkMode},
    {&frmMain::Command31,
     module::kRegCanReplyTimeout,
     1,
     pending::kCanReplyTimeout,
     {&frmMain::CAN_rece_Timer}},
    {&frmMain::Command34,
     module::kRegCanFrameType,
     1,
     pending::kCanFrameType,
     {},
     &frmMain::CAN_DATA_TYPE},
    {&frmMain::Command35,
     module::kRegCanFrameFormat,
     1,
     pending::kCanFrameFormat,
     {},
     &frmMain::CAN_DATA_Format},
    {&frmMain::Command8, module::kRegChannel1, 1, pending::kChannel1, {&frmMain::CH1}},
    {&frmMain::Command9, module::kRegChannel2, 1, pending::kChannel2, {&frmMain::CH2}},
    {&frmMain::Command10, module::kRegChannel3, 1, pending::kChannel3, {&frmMain::CH3}},
    {&frmMain::Command11, module::kRegChannel4, 1, pending::kChannel4, {&frmMain::CH4}},
    {&frmMain::Command12,
     module::kRegChannel1,
     4,
     pending::kAllChannels,
     {&frmMain::CH1, &frmMain::CH2, &frmMain::CH3, &frmMain::CH4}},
    {&frmMain::Command2, module::kRegOffset1, 1, pending::kOffset1, {&frmMain::just1}},
    {&frmMain::Command14, module::kRegOffset1 + 1, 1, pending::kOffset2, {&frmMain::just2}},
    {&frmMain::Command16, module::kRegOffset1 + 2, 1, pending::kOffset3, {&frmMain::just3}},
    {&frmMain::Command18, module::kRegOffset1 + 3, 1, pending::kOffset4, {&frmMain::just4}},
    {&frmMain::Command22,
     module::kRegOffset1,
     4,
     pending::kAllOffsets,
     {&frmMain::just1, &frmMain::just2, &frmMain::just3, &frmMain::just4}},
};

// A function 06 write of a drop-down's list index.
struct ListSetting {
    Button button;
    List list;
    std::uint16_t reg;
};

// The drop-down's current index itself is the value written. For example, the fourth entry of
// usart_PS writes 3 to kRegSerialParity.
constexpr ListSetting kListSettings[] = {
    {&frmMain::Command6, &frmMain::bt, module::kRegSerialBaud},
    {&frmMain::Command27, &frmMain::CAN_BRR, module::kRegCanBaud},
    {&frmMain::Command64, &frmMain::usart_stop, module::kRegSerialStopBits},
    {&frmMain::Command60, &frmMain::usart_PS, module::kRegSerialParity},
    {&frmMain::Command28, &frmMain::Comm_protocol, module::kRegWorkMode},
    {&frmMain::Command33, &frmMain::CAN_DATA_TYPE, module::kRegCanFrameType},
    {&frmMain::Command36, &frmMain::CAN_DATA_Format, module::kRegCanFrameFormat},
};

// A text box whose number goes into a request, with the range a whole number must lie in and
// what the user is told when the text does not convert or its number lies outside.
struct NumberField {
    TextBox box;
    const char* name;
    const char* accepts;
    // Only wholeNumberOf checks lowest and highest. The offset fields leave both at 0 because
    // offsetTenthsOf checks no range here.
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
};

constexpr char kWholeNumber16[] = "请输入 0 到 65535 之间的整数";
constexpr char kOffsetNumber[] = "请输入 -3276.8 到 3276.7 之间的数";

// The station must be 0..255, so the later cast to std::uint8_t keeps the number unchanged.
constexpr NumberField kStationField{&frmMain::Slaveaddr, "站地址", "请输入 0 到 255 之间的整数", 0,
                                    0xFF};
// The order is load-bearing: entry k pairs with kOffsetSetButtons[k] and register kRegOffset1 + k.
// sendAllOffsets also writes the four in this order.
constexpr NumberField kOffsetFields[] = {
    {&frmMain::just1, "偏移值1", kOffsetNumber},
    {&frmMain::just2, "偏移值2", kOffsetNumber},
    {&frmMain::just3, "偏移值3", kOffsetNumber},
    {&frmMain::just4, "偏移值4", kOffsetNumber},
};

// A function 06 write of a text box's whole number.
struct WholeNumberSetting {
    Button button;
    NumberField field;
    std::uint16_t reg;
};

// Both ranges are 0..0xFFFF, so the std::uint16_t cast in sendWholeNumberSetting never changes the
// value.
constexpr WholeNumberSetting kWholeNumberSettings[] = {
    {&frmMain::Command21,
     {&frmMain::fhGPRSaddr, "帧ID", kWholeNumber16, 0, 0xFFFF},
     module::kRegFrameId},
    {&frmMain::Command32,
     {&frmMain::CAN_rece_Timer, "CAN回应溢出时间", kWholeNumber16, 0, 0xFFFF},
     module::kRegCanReplyTimeout},
};

// A function 06 write of one offset, in tenths; offset k sits at register 0x01F4 + k.
constexpr Button kOffsetSetButtons[] = {&frmMain::Command3, &frmMain::Command13,
                                        &frmMain::Command15, &frmMain::Command17};

// The warning reads the field's name, a colon, then what it accepts, e.g. "站地址: 请输入 0 到 255
// 之间的整数".
void refuse(frmMain& w, const NumberField& field) {
    ShowConsoleMessage(
        &w, QString::fromUtf8(field.name) + QStringLiteral(": ") + QString::fromUtf8(field.accepts),
        QMessageBox::Warning);
}

std::string textOf(frmMain& w, TextBox box) { return (w.*box)->text().toStdString(); }

// The converters tell the user and give nothing when the text cannot be encoded or its number
// lies outside the field's range; the caller then sends nothing and leaves PendingCode as it was.
std::optional<std::int32_t> wholeNumberOf(frmMain& w, const NumberField& field) {
    auto value = module::boxWholeNumber(textOf(w, field.box));
    // Both bounds are inclusive. A station of 255 passes and 256 is refused, as is text that gives
    // no number.
    if (!value || *value < field.lowest || *value > field.highest) {
        refuse(w, field);
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint16_t> offsetTenthsOf(frmMain& w, const NumberField& field) {
    const auto tenths = module::boxTenths(textOf(w, field.box));
    if (!tenths) {
        refuse(w, field);
        return std::nullopt;
    }
    // The signed tenths keep their 16-bit two's-complement pattern. For example, a tenths count of
    // -125 is sent as 0xFF83.
    return static_cast<std::uint16_t>(*tenths);
}

// The station address that every request starts with.
std::optional<std::uint8_t> stationOf(frmMain& w) {
    const auto address = wholeNumberOf(w, kStationField);
    if (!address) return std::nullopt;
    return static_cast<std::uint8_t>(*address);
}

void sendRead(frmMain& w, const ReadRequest& request) {
    // The station is checked first. A refused address leaves the fields, the list and PendingCode
    // exactly as they were.
    const auto station = stationOf(w);
    if (!station) return;
    for (const TextBox box : request.blankTexts) {
        if (box) (w.*box)->setText(QStringLiteral(" "));
    }
    if (request.blankList) (w.*request.blankList)->setCurrentIndex(-1);
    // PendingCode is set even if SendHexCommand then finds the port closed. In that case the
    // blanked fields simply stay blank.
    w.PendingCode = request.code;
    w.SendHexCommand(
        requestText(module::readRequest(*station, request.firstRegister, request.quantity)));
}

void sendListSetting(frmMain& w, const ListSetting& setting) {
    const int index = (w.*setting.list)->currentIndex();
    // A list left at -1 by a read that got no answer lands here. This check runs before the
    // station check, so it is reported even when the station text is also bad.
    if (index < 0) {
        // No error description is kept, so the text ends with its line break.
        ShowConsoleMessage(&w, QStringLiteral("请先选择\r\n"), QMessageBox::NoIcon);
        return;
    }
    const auto station = stationOf(w);
    if (!station) return;
    w.PendingCode = pending::kAcknowledgement;
    const auto value = static_cast<std::uint8_t>(index);
    w.SendHexCommand(requestText(module::writeRequest(*station, setting.reg, value)));
}

void sendWholeNumberSetting(frmMain& w, const WholeNumberSetting& setting) {
    const auto station = stationOf(w);
    if (!station) return;
    // Only the first refusal is shown. A bad station hides any problem in the value box.
    const auto value = wholeNumberOf(w, setting.field);
    if (!value) return;
    w.PendingCode = pending::kAcknowledgement;
    const auto word = static_cast<std::uint16_t>(*value);
    w.SendHexCommand(requestText(module::writeRequest(*station, setting.reg, word)));
}

void sendOffsetSetting(frmMain& w, std::size_t k) {
    const auto station = stationOf(w);
    if (!station) return;
    // k is 0..3, coming from the position of the button in kOffsetSetButtons.
    const auto tenths = offsetTenthsOf(w, kOffsetFields[k]);
    if (!tenths) return;
    w.PendingCode = pending::kAcknowledgement;
    const auto reg = static_cast<std::uint16_t>(module::kRegOffset1 + k);
    w.SendHexCommand(requestText(module::writeRequest(*station, reg, *tenths)));
}

// One write of the four offset registers (function 16).
void sendAllOffsets(frmMain& w) {
    const auto station = stationOf(w);
    if (!station) return;
    std::array<std::uint16_t, std::size(kOffsetFields)> values{};
    // All four boxes are converted before anything is sent. A refusal at any box returns with
    // nothing written, so the four registers never get a partial update.
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto tenths = offsetTenthsOf(w, kOffsetFields[k]);
        if (!tenths) return;
        values[k] = *tenths;
    }
    w.PendingCode = pending::kAcknowledgement;
    w.SendHexCommand(requestText(module::writeManyRequest(*station, module::kRegOffset1, values)));
}

void clearOffsets(frmMain& w) {
    // Only the boxes change; nothing is sent. A following Command19 click writes the zeros to the
    // module.
    for (const NumberField& field : kOffsetFields) (w.*field.box)->setText(QStringLiteral("0"));
}

// A write of a guard value to a command register.
void sendCommand(frmMain& w, std::uint16_t reg, std::uint16_t guard, std::int32_t code) {
    const auto station = stationOf(w);
    if (!station) return;
    // Reset uses kResetComm so that the reply decoding can confirm the echoed guard value. Restart
    // only waits for a plain acknowledgement.
    w.PendingCode = code;
    w.SendHexCommand(requestText(module::writeRequest(*station, reg, guard)));
}

}  // namespace

// A write the library did not complete is logged as failed, never as sent.
void frmMain::SendHexCommand(const std::string& text) {
    Bytes frame = GetSealedFrame(text);
    // The expectation comes from the sealed frame and is recorded before the port check.
    // ParseResponse then judges later frames against this request even when it never left.
    ExpectedReply = module::expectationOf(frame);
    if (!oComm->PortOpen()) {
        ShowConsoleMessage(this, QStringLiteral("串口未打开!"), QMessageBox::Information);
        return;
    }
    // The monitor line is prefixed "发送失败" when SendData reports false. Nothing is logged when
    // AllowMonitor is off.
    const bool sent = oComm->SendData(frame);
    if (AllowMonitor) {
        AppendMonitor((sent ? QStringLiteral("发送: \r\n") : QStringLiteral("发送失败: \r\n")) +
                      QString::fromStdString(GetHEXString(frame)));
    }
}

void frmMain::connectRequestButtons() {
    const auto onClick = [this](Button button, auto handler) {
        // The window is the connection's context, so the handlers stop being called once it is
        // destroyed.
        connect(this->*button, &QPushButton::clicked, this, std::move(handler));
    };
    for (const ReadRequest& request : kReadRequests) {
        onClick(request.button, [this, &request] { sendRead(*this, request); });
    }
    for (const ListSetting& setting : kListSettings) {
        onClick(setting.button, [this, &setting] { sendListSetting(*this, setting); });
    }
    for (const WholeNumberSetting& setting : kWholeNumberSettings) {
        onClick(setting.button, [this, &setting] { sendWholeNumberSetting(*this, setting); });
    }
    for (std::size_t k = 0; k < std::size(kOffsetSetButtons); ++k) {
        // k is captured by value because the loop variable goes out of scope; the table entries
        // above are captured by reference instead.
        onClick(kOffsetSetButtons[k], [this, k] { sendOffsetSetting(*this, k); });
    }
    onClick(&frmMain::Command19, [this] { sendAllOffsets(*this); });
    onClick(&frmMain::Command24, [this] { clearOffsets(*this); });
    // Command25 resets communication and Command38 restarts the module. Each writes its own guard
    // value to its command register.
    onClick(&frmMain::Command25, [this] {
        sendCommand(*this, module::kRegResetComm, module::kResetGuard, pending::kResetComm);
    });
    onClick(&frmMain::Command38, [this] {
        sendCommand(*this, module::kRegRestart, module::kRestartGuard, pending::kAcknowledgement);
    });
}

}  // namespace zarvel
