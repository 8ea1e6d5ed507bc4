// The receiving half of the main window: the settle timer, ParseResponse and the decoders that
// put a reply into the window's boxes and drop-down lists.
#include <QComboBox>
#include <QLineEdit>
#include <array>
#include <optional>

#include "console/ConsoleMessages.h"
#include "console/PendingCodes.h"
#include "console/frmMain.h"
#include "module/RegisterMap.h"
#include "module/RegisterValues.h"
#include "module/ReplyDecoding.h"
#include "platform/Timer.h"
#include "serial/cComm.h"

namespace zarvel {

namespace {

using TextBox = QLineEdit* frmMain::*;
using List = QComboBox* frmMain::*;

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
    {pending::kAllOffsets,
     false,
     {&frmMain::just1, &frmMain::just2, &frmMain::just3, &frmMain::just4}},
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

template <class Entry, std::size_t N>
const Entry* findReply(const Entry (&table)[N], std::int32_t code) {
    for (const Entry& entry : table) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

// Each register is decoded and shown on its own. When the frame's data end before a register,
// that target keeps what it showed: displaying Nums anyway would put a value left over from
// another channel or offset, or from an earlier reply, into it as if the module had sent it.
void showSigned(frmMain& w, const SignedReply& reply) {
    for (std::size_t k = 0; k < reply.targets.size() && reply.targets[k]; ++k) {
        const auto tenths = module::signedTenthsAt(w.LastFrame, k);
        if (!tenths) continue;
        w.Nums = *tenths;
        const bool fault = reply.channel && *tenths == module::kChannelFaultTenths;
        (w.*reply.targets[k])
            ->setText(fault ? QStringLiteral("错误")
                            : QString::fromStdString(module::tenthsText(w.Nums)));
    }
}

void showUnsigned(frmMain& w, const UnsignedReply& reply) {
    if (const auto text = module::unsignedTextAt(w.LastFrame)) {
        (w.*reply.target)->setText(QString::fromStdString(*text));
    }
}

// The selection goes through the drop-down's own change handling, so bt's "43000" becomes
// "9600" here as well. An index the list does not have leaves the selection alone.
void showListIndex(frmMain& w, const ListReply& reply) {
    const auto index = module::listIndexAt(w.LastFrame);
    QComboBox* list = w.*reply.target;
    if (!index || *index >= list->count()) return;
    list->setCurrentIndex(*index);
}

// The module echoes the reset request; the guard value in the echo confirms it.
void confirmReset(frmMain& w) {
    if (module::confirmsReset(w.LastFrame)) {
        ShowConsoleMessage(&w, QStringLiteral("复位成功"), QMessageBox::NoIcon);
    }
}

void decodeReply(frmMain& w) {
    if (const auto* reply = findReply(kSignedReplies, w.PendingCode)) showSigned(w, *reply);
    if (const auto* reply = findReply(kUnsignedReplies, w.PendingCode)) showUnsigned(w, *reply);
    if (const auto* reply = findReply(kListReplies, w.PendingCode)) showListIndex(w, *reply);
    if (w.PendingCode == pending::kResetComm) confirmReset(w);
}

}  // namespace

// While a search runs and has the replies, its engine takes every frame. Otherwise the window
// takes whatever is announced, after a search too, so that no late byte is left behind to spoil
// the next reply.
bool frmMain::repliesBelongToSearch() const {
    return PendingCode == pending::kSearch && searchRunning();
}

void frmMain::oComm_OnComm() {
    if (repliesBelongToSearch()) return;
    // The full settle interval counts anew from the latest burst of bytes.
    Timer1->restart();
}

void frmMain::Timer1_Timer() {
    // Stopped first in every case: during a search the engine's own listener, registered after
    // this one, restarts the timer for its next step.
    Timer1->setEnabled(false);
    if (!repliesBelongToSearch()) ParseResponse();
}

// A frame is decoded only when it answers the latest request: its station and function, and for
// a read a byte count that matches its data. Every frame that passes the CRC is logged; an
// exception reply, another station's or function's frame, or a frame taken after a search
// decodes nothing.
void frmMain::ParseResponse() {
    if (repliesBelongToSearch()) return;
    LastFrame = oComm->GetData();
    if (LastFrame.size() < 2) return;
    if (!CheckCRC(LastFrame, static_cast<int>(LastFrame.size()))) return;
    if (PendingCode != pending::kSearch && ExpectedReply &&
        module::judgeReply(LastFrame, *ExpectedReply) == module::Verdict::Answer) {
        decodeReply(*this);
    }
    if (AllowMonitor) {
        AppendMonitor(QStringLiteral("接收: \r\n") +
                      QString::fromStdString(GetHEXString(LastFrame)));
    }
}

}  // namespace zarvel
