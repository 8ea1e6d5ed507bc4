#include "search/cAutoComm.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "module/Rates.h"
#include "module/Replies.h"
#include "platform/Timer.h"
#include "serial/Framing.h"
#include "serial/LineTime.h"
#include "serial/cComm.h"

namespace zarvel {

namespace {

constexpr std::int32_t kLastPort = 16;
// The lent timer's interval from InitComm on, and the wait from an announced answer to its take.
constexpr int kSettleMs = cComm::kSettleIntervalMs;
// The pause between a step that ended without an answer and the next one.
constexpr int kNextStepMs = 10;
constexpr int kShortestReplyTimeoutMs = 100;

// The search opens every port at the module's factory framing, 8N1: 10 bits a byte.
constexpr const Framing& kSearchFraming = kFactoryFraming;
// The longest answer to the probe: a read of 5 registers answered with address, function and
// byte count, 10 data bytes and the CRC.
constexpr std::size_t kLongestAnswerBytes = module::kProbeReplyBytes;
// Room for the module's turnaround and for timer delivery that runs late.
constexpr int kReplyMarginMs = 100;

// Milliseconds that `bytes` bytes take on the line at `rate`.
double lineTimeMs(std::size_t bytes, std::int32_t rate) {
    return lineTimeMsUnrounded(bytes, rate, kSearchFraming);
}

}  // namespace

cAutoComm::cAutoComm(EventPump pumpEvents)
    : pumpEvents_(std::move(pumpEvents)), BaudList(initArr_Long(module::searchRateList())) {
    const auto factory = std::find(BaudList.begin(), BaudList.end(), module::kFactoryRate);
    factoryRateIndex_ = static_cast<std::int32_t>(factory - BaudList.begin());
}

cAutoComm::~cAutoComm() { *alive_ = false; }

void cAutoComm::InitComm(cComm& oFrmComm, Timer& oFrmTimer, const Bytes& arrSendBuff) {
    try {
        oFrmComm.CloseComm();
    } catch (const std::exception&) {
        // The owner's port is closed whatever it was doing; a failed close changes nothing.
    }
    oFrmTimer.setEnabled(false);
    oFrmTimer.setInterval(kSettleMs);
    oComm = &oFrmComm;
    oTimer = &oFrmTimer;
    commSubscription_ = oFrmComm.OnComm.connect([this] { oComm_OnComm(); });
    sendSubscription_ =
        oFrmComm.OnSend.connect([this](Bytes& SendBytes) { oComm_OnSend(SendBytes); });
    timerSubscription_ = oFrmTimer.addListener([this] { onTimerTick(); });
    ProbeFrame = arrSendBuff;
    SearchState = kInitialised;
    ComPort_ = 0;
    BaudIndex = -1;
}

void cAutoComm::StartAutoDetect() {
    SearchState = kNextStepDue;
    ComPort_ = 0;
    BaudIndex = -1;
    if (oTimer) oTimer->setEnabled(true);
}

bool cAutoComm::CheckCRC(const Bytes& Data, int Nums) const { return zarvel::CheckCRC(Data, Nums); }

void cAutoComm::GetCRC(const Bytes& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) const {
    zarvel::GetCRC(Data, Nums, crcL, crcH);
}

std::string cAutoComm::GetHEXString(const Bytes& bData) const {
    return zarvel::GetHEXString(bData);
}

Bytes cAutoComm::GetByteArrForHexString(std::string_view inHexString,
                                        std::string_view Delimiter) const {
    return zarvel::GetByteArrForHexString(inHexString, Delimiter);
}

std::int32_t cAutoComm::ComPort() const { return ComPort_; }

std::int32_t cAutoComm::Baudrate() const {
    if (BaudIndex < 0 || BaudIndex >= static_cast<std::int32_t>(BaudList.size())) return 0;
    return BaudList[static_cast<std::size_t>(BaudIndex)];
}

void cAutoComm::oComm_OnComm() {
    restartTimer(kSettleMs);
    SearchState = kAnswerSeen;
}

void cAutoComm::oComm_OnSend(Bytes&) {}

void cAutoComm::onTimerTick() {
    // Held for the whole tick: the owner may release this object from an event it raises.
    const std::shared_ptr<bool> alive = alive_;
    oTimer->setEnabled(false);
    switch (SearchState) {
        case kNextStepDue:
            runNextStep(alive);
            break;
        case kWaitingForAnswer:
            timeOutStep();
            break;
        case kAnswerSeen:
            takeAnswer(alive);
            break;
        default:
            break;
    }
}

bool cAutoComm::turnOver() const {
    return ComPort_ == 0 || BaudIndex == lastRateIndex() ||
           (BaudIndex >= 0 && oComm->serverSetsLine(ComPort_));
}

void cAutoComm::runNextStep(const std::shared_ptr<bool>& alive) {
    if (turnOver()) {
        BaudIndex = -1;
        connectedPort_ = 0;
        ++ComPort_;
        if (ComPort_ > kLastPort) {
            AllOK.raise();  // may release this object: nothing after it
            return;
        }
    }
    // A raw TCP port's line is its server's, whatever is asked: it is probed once, at the
    // factory rate, as find probes it by default.
    BaudIndex = oComm->serverSetsLine(ComPort_) ? factoryRateIndex_ : BaudIndex + 1;
    const std::int32_t rate = Baudrate();
    StartDetect.raise(ComPort_, rate);
    if (!*alive) return;
    if (oComm->isServerPort(ComPort_)) {
        probeServerPort(rate);
        return;
    }

    bool failed = false;
    try {
        oComm->CloseComm();
    } catch (const std::exception&) {
        failed = true;
    }
    pumpEvents();
    if (!*alive) return;
    std::int32_t openResult = cComm::kOpenFailed;
    try {
        openResult = oComm->OpenComm(ComPort_, rate, 0, 0);
    } catch (const std::exception&) {
        failed = true;
    }

    if (!failed && oComm->PortOpen()) {
        oComm->SendData(ProbeFrame);
        pumpEvents();
        if (!*alive) return;
        waitForAnswer(rate);
        return;
    }
    EndDetect.raise(ComPort_, rate, false);
    if (!*alive) return;
    // A rate the port object has no setting for says nothing about the port: only that rate is
    // skipped and the port's faster rates are still tried. A port that cannot be opened at all
    // ends its turn here.
    if (openResult != cComm::kBaudNotSupported) BaudIndex = lastRateIndex();
    restartTimer(kNextStepMs);
    SearchState = kNextStepDue;
}

// Connecting to a server, and setting a rate on it, may take seconds: both run off the owner's
// thread, and the step goes on in serverPortReady once they are done.
void cAutoComm::probeServerPort(std::int32_t rate) {
    SearchState = kWaitingForPort;
    auto ready = [this, alive = alive_, rate](std::int32_t result) {
        if (*alive) serverPortReady(rate, result, alive);
    };
    if (connectedPort_ == ComPort_) {
        oComm->setRateInBackground(rate, std::move(ready));
        return;
    }
    try {
        oComm->CloseComm();
    } catch (const std::exception&) {
        // As for a local port: the open below decides.
    }
    try {
        oComm->openInBackground(ComPort_, rate, 0, 0, std::move(ready));
    } catch (const std::exception&) {
        serverPortReady(rate, cComm::kOpenFailed, alive_);
    }
}

void cAutoComm::serverPortReady(std::int32_t rate, std::int32_t result,
                                const std::shared_ptr<bool>& alive) {
    if (result == cComm::kOpened && oComm->PortOpen()) {
        connectedPort_ = ComPort_;
        oComm->SendData(ProbeFrame);
        pumpEvents();
        if (!*alive) return;
        waitForAnswer(rate);
        return;
    }
    // A rate the port object has no setting for is skipped alone, the connection kept. Any other
    // failure (no connection, a setting the server did not confirm, the connection lost) ends the
    // port's turn, as a local port that cannot be opened ends it.
    const bool rateSkipped = result == cComm::kBaudNotSupported;
    if (!rateSkipped) connectedPort_ = 0;
    EndDetect.raise(ComPort_, rate, false);
    if (!*alive) return;
    if (!rateSkipped) BaudIndex = lastRateIndex();
    restartTimer(kNextStepMs);
    SearchState = kNextStepDue;
}

void cAutoComm::waitForAnswer(std::int32_t rate) {
    SearchState = kWaitingForAnswer;
    oTimer->setEnabled(false);
    oTimer->setInterval(stepReplyTimeoutMs(rate));
    if (oTimer->interval() < kShortestReplyTimeoutMs) oTimer->setInterval(kShortestReplyTimeoutMs);
    oTimer->setEnabled(true);
}

// Never shorter than the time the port object needs to announce an answer at this rate, so an
// answer always ends the step that drew it: the probe and the longest answer on the line, then
// the port object's frame silence of more than 100 ms as seen by its 50 ms poll (up to two poll
// intervals after the last byte arrives), and a margin. The step's traditional timeout, 4.5 times
// the probe's time on the line, stays as the lower bound. A port on a serial device server gets
// the network's round trip on top, as find gives it.
int cAutoComm::stepReplyTimeoutMs(std::int32_t rate) const {
    const int probeTimeout =
        static_cast<int>(std::nearbyint(lineTimeMs(ProbeFrame.size(), rate) * 4.5));
    const double exchangeMs = lineTimeMs(ProbeFrame.size() + kLongestAnswerBytes, rate);
    const int announceMs = static_cast<int>(std::ceil(exchangeMs)) + cComm::kFrameGapMs +
                           2 * cComm::kPollIntervalMs + kReplyMarginMs;
    const int roundTripMs =
        oComm->isServerPort(ComPort_) ? static_cast<int>(kNetworkRoundTripAllowance.count()) : 0;
    return std::max(probeTimeout, announceMs) + roundTripMs;
}

void cAutoComm::timeOutStep() {
    // A server's port stays connected for the rest of its turn.
    if (connectedPort_ == 0 || turnOver()) {
        try {
            oComm->CloseComm();
        } catch (const std::exception&) {
            // Nothing answered; the next step closes the port again before opening it.
        }
    }
    restartTimer(kNextStepMs);
    SearchState = kNextStepDue;
    EndDetect.raise(ComPort_, Baudrate(), false);  // may release this object: nothing after it
}

void cAutoComm::takeAnswer(const std::shared_ptr<bool>& alive) {
    try {
        ReplyFrame = oComm->GetData();
    } catch (const std::exception&) {
        // The previous answer's bytes stand.
    }
    ContinueSearch = false;
    try {
        oComm->CloseComm();
    } catch (const std::exception&) {
        // The answer is taken; the port is closed again at the next step.
    }
    connectedPort_ = 0;
    RecvData.raise(ReplyFrame, ContinueSearch);
    if (!*alive) return;
    EndDetect.raise(ComPort_, Baudrate(), true);
    if (!*alive) return;
    if (ContinueSearch) {
        restartTimer(kNextStepMs);
        SearchState = kNextStepDue;
        return;
    }
    AllOK.raise();  // may release this object: nothing after it
}

void cAutoComm::restartTimer(int ms) {
    oTimer->setEnabled(false);
    oTimer->setInterval(ms);
    oTimer->setEnabled(true);
}

void cAutoComm::pumpEvents() {
    // Called through a copy: the events run may release this object and its own copy with it.
    const EventPump pump = pumpEvents_;
    if (pump) pump();
}

}  // namespace zarvel
