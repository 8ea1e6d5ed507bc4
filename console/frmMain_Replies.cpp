// The receiving half of the main window: the settle timer, ParseResponse and the decoders that
// put a reply into the window's boxes and drop-down lists.
#include <array>
#include <optional>

#include <QComboBox>
#include <QLineEdit>

#include "module/RegisterMap.h"
#include "console/ConsoleMessages.h"
#include "console/PendingCodes.h"
#include "console/RegisterValues.h"
#include "console/frmMain.h"
#include "platform/Timer.h"
#include "serial/cComm.h"

namespace zarvel {

namespace {

using TextBox = QLineEdit* frmMain::*;
using List = QComboBox* frmMain::*;

// Byte positions in a reply: a read answer carries its first register at 3 and 4 (high byte
// first), a single-register write echo its value at 4 and 5.
constexpr std::size_t kFirstRegister = 3;
constexpr std::size_t kEchoValue = 4;

// Signed values in tenths, one register per target in turn. Channels show "错误" for the
// sensor's fault value -2048 (raw F8 00); offsets have no such value.
struct SignedReply {
    std::int32_t code;
    bool channel;
    std::array<TextBox, 4> targets{};
};

constexpr SignedReply kSignedReplies[] = {
    {pending::kChannel1, true, {&frmMain::CH1}},
    {pending::kChannel2, true, {&frmMain::CH2}},
    {pending::kChannel3, true, {&frmMain::CH3}},
    {pending::kChannel4, true, {&frmMain::CH4}},
    {pending::kAllChannels, true, {&frmMain::CH1, &frmMain::CH2, &frmMain::CH3, &frmMain::CH4}},
    {pending::kOffset1, false, {&frmMain::just1}},
    {pending::kOffset2, false, {&frmMain::just2}},
    {pending::kOffset3, false, {&frmMain::just3}},
    {pending::kOffset4, false, {&frmMain::just4}},
    {pending::kAllOffsets, false, {&frmMain::just1, &frmMain::just2, &frmMain::just3, &frmMain::just4}},
};

// An unsigned 16-bit value in decimal.
struct UnsignedReply {
    std::int32_t code;
    TextBox target;
};

constexpr UnsignedReply kUnsignedReplies[] = {
    {pending::kRandomId, &frmMain::random_ID},
    {pending::kFrameId, &frmMain::fhGPRSaddr},
    {pending::kCanReplyTimeout, &frmMain::CAN_rece_Timer},
};

// A drop-down's list index, from the low byte of the register.
struct ListReply {
    std::int32_t code;
    List target;
};

constexpr ListReply kListReplies[] = {
    {pending::kSerialBaud, &frmMain::bt},
    {pending::kWorkMode, &frmMain::Comm_protocol},
    {pending::kCanBaud, &frmMain::CAN_BRR},
    {pending::kCanFrameType, &frmMain::CAN_DATA_TYPE},
    {pending::kCanFrameFormat, &frmMain::CAN_DATA_Format},
    {pending::kSerialStopBits, &frmMain::usart_stop},
    {pending::kSerialParity, &frmMain::usart_PS},
};

constexpr float kChannelFault = -2048.0f;

template <class Entry, std::size_t N>
const Entry* findReply(const Entry (&table)[N], std::int32_t code) {
    for (const Entry& entry : table) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

std::optional<std::uint8_t> byteAt(const Bytes& frame, std::size_t position) {
    if (position >= frame.size()) return std::nullopt;
    return frame[position];
}

// A Modbus exception answer: the function code comes back with its top bit set.
bool isExceptionReply(const Bytes& frame) { return frame.size() > 1 && (frame[1] & 0x80) != 0; }

// Each register is decoded and shown on its own. When the frame ends before a register, that
// target keeps what it showed: displaying Nums anyway would put a value left over from another
// channel or offset, or from an earlier reply, into it as if the module had sent it.
void showSigned(frmMain& w, const SignedReply& reply) {
    for (std::size_t k = 0; k < reply.targets.size() && reply.targets[k]; ++k) {
        const auto high = byteAt(w.LastFrame, kFirstRegister + 2 * k);
        const auto low = byteAt(w.LastFrame, kFirstRegister + 2 * k + 1);
        if (!high || !low) continue;
        frmMain::byte_to_Integer(w.Nums, *high, *low);
        const bool fault = reply.channel && w.Nums == kChannelFault;
        (w.*reply.targets[k])->setText(fault ? QStringLiteral("错误")
                                             : QString::fromStdString(registers::TenthsText(w.Nums)));
    }
}

void showUnsigned(frmMain& w, const UnsignedReply& reply) {
    const auto high = byteAt(w.LastFrame, kFirstRegister);
    const auto low = byteAt(w.LastFrame, kFirstRegister + 1);
    if (!high || !low) return;
    (w.*reply.target)->setText(QString::number(*high * 256 + *low));
}

// The selection goes through the drop-down's own change handling, so bt's "43000" becomes
// "9600" here as well. An index the list does not have leaves the selection alone.
void showListIndex(frmMain& w, const ListReply& reply) {
    const auto index = byteAt(w.LastFrame, kFirstRegister + 1);
    QComboBox* list = w.*reply.target;
    if (!index || *index >= list->count()) return;
    list->setCurrentIndex(*index);
}

// The module echoes the reset request; the guard value at bytes 4 and 5 confirms it. A frame
// too short to hold both bytes confirms nothing and shows nothing.
void confirmReset(frmMain& w) {
    const auto high = byteAt(w.LastFrame, kEchoValue);
    const auto low = byteAt(w.LastFrame, kEchoValue + 1);
    if (!high || !low) return;
    if (*high != (module::kResetGuard >> 8) || *low != (module::kResetGuard & 0xFF)) return;
    ShowConsoleMessage(&w, QStringLiteral("复位成功"), QMessageBox::NoIcon);
}

void decodeReply(frmMain& w) {
    if (const auto* reply = findReply(kSignedReplies, w.PendingCode)) showSigned(w, *reply);
    if (const auto* reply = findReply(kUnsignedReplies, w.PendingCode)) showUnsigned(w, *reply);
    if (const auto* reply = findReply(kListReplies, w.PendingCode)) showListIndex(w, *reply);
    if (w.PendingCode == pending::kResetComm) confirmReset(w);
}

}  // namespace

void frmMain::oComm_OnComm() {
    if (PendingCode == pending::kSearch) return;
    // The full settle interval counts anew from the latest burst of bytes.
    Timer1->restart();
}

void frmMain::Timer1_Timer() {
    // Stopped first in every case: during a search the engine's own listener, registered after
    // this one, restarts the timer for its next step.
    Timer1->setEnabled(false);
    if (PendingCode != pending::kSearch) ParseResponse();
}

void frmMain::ParseResponse() {
    if (PendingCode == pending::kSearch) return;
    LastFrame = oComm->GetData();
    if (LastFrame.size() < 2) return;
    if (!CheckCRC(LastFrame, static_cast<int>(LastFrame.size()))) return;
    // An exception answer carries only an exception code before its CRC; reading registers from
    // it would show the CRC bytes as a value. It is logged and decoded into nothing.
    if (!isExceptionReply(LastFrame)) decodeReply(*this);
    if (AllowMonitor) {
        AppendMonitor(QStringLiteral("接收: \r\n") + QString::fromStdString(GetHEXString(LastFrame)));
    }
}

void frmMain::byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
    std::int32_t v = a * 256 + B;
    if (v > 32767) v -= 65536;
    Nums = static_cast<float>(v);
}

}  // namespace zarvel
