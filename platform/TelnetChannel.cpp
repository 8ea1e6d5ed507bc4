/*
 * Parses the Telnet stream one byte at a time, keeping its parse state between receive calls so a
 * command split across socket reads resumes where it stopped. Plain bytes go straight into the
 * caller's line buffer. IAC DO, DONT, WILL and WONT pass through the answer functions, which keep
 * each option's two sides after RFC 1143 and queue replies for takeReplies. Subnegotiations are
 * collected in sb_, and when one ends with IAC SE, the com port option's confirmations are stored
 * by command. escape and comPortCommand only build outgoing bytes and touch no state.
 */
#include "platform/TelnetChannel.h"

#include <utility>

namespace zarvel {

namespace {

// The options this client takes on: the com port option on its own side only; binary
// transmission and suppressed go-aheads on both sides (the line's bytes pass untouched).
bool weTakeOn(std::uint8_t option) {
    return option == TelnetChannel::kOptionComPort || option == TelnetChannel::kOptionBinary ||
           option == TelnetChannel::kOptionSuppressGoAhead;
}

// Options the server may turn on for its own side: a WILL for any other option, the com port
// option included, is answered with DONT.
bool serverMayUse(std::uint8_t option) {
    return option == TelnetChannel::kOptionBinary ||
           option == TelnetChannel::kOptionSuppressGoAhead;
}

}  // namespace

void TelnetChannel::receive(const std::uint8_t* bytes, std::size_t count,
                            std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        switch (parse_) {
            case Parse::Data:
                if (b == kIac) {
                    parse_ = Parse::Iac;
                } else {
                    data.push_back(b);
                }
                break;
            case Parse::Iac:
                // IAC IAC is an escaped data byte: FF FF 41 yields 0xFF then 0x41.
                if (b == kIac) {
                    data.push_back(kIac);
                    parse_ = Parse::Data;
                } else if (b >= kWill && b <= kDont) {
                    verb_ = b;
                    parse_ = Parse::Verb;
                } else if (b == kSb) {
                    parse_ = Parse::SbOption;
                } else {
                    parse_ = Parse::Data;  // NOP, go-ahead, data mark...: nothing to do
                }
                break;
            case Parse::Verb:
                // verb_ survives between calls, so an IAC WILL at the end of one receive still
                // pairs with the option byte at the start of the next.
                takeCommand(verb_, b);
                parse_ = Parse::Data;
                break;
            case Parse::SbOption:
                sbOption_ = b;
                // A new subnegotiation starts empty even when the previous one was dropped.
                sb_.clear();
                parse_ = Parse::Sb;
                break;
            case Parse::Sb:
                if (b == kIac) {
                    parse_ = Parse::SbIac;
                } else if (sb_.size() < kLongestSubnegotiation) {
                    sb_.push_back(b);
                } else {
                    parse_ = Parse::SbDrop;
                }
                break;
            case Parse::SbIac:
                if (b == kSe) {
                    finishSubnegotiation();
                    parse_ = Parse::Data;
                } else if (b == kIac && sb_.size() < kLongestSubnegotiation) {
                    sb_.push_back(kIac);
                    parse_ = Parse::Sb;
                } else {
                    // An oversized one, or a malformed one: a command or a stray byte after an
                    // IAC inside it. Either way it is skipped whole, up to its IAC SE, so that
                    // nothing of it reaches the line's bytes.
                    parse_ = Parse::SbDrop;
                }
                break;
            case Parse::SbDrop:
                // While dropping, only IAC SE ends the skip; an IAC followed by anything else
                // keeps it going.
                if (b == kIac) parse_ = Parse::SbDropIac;
                break;
            case Parse::SbDropIac:
                if (b == kSe) {
                    // Discards the partial payload so nothing of the dropped subnegotiation is
                    // kept.
                    sb_.clear();
                    parse_ = Parse::Data;
                } else {
                    parse_ = Parse::SbDrop;
                }
                break;
        }
    }
}

// Hands over the pending replies and leaves the queue empty, so each reply is returned only once.
std::vector<std::uint8_t> TelnetChannel::takeReplies() { return std::exchange(replies_, {}); }

std::vector<std::uint8_t> TelnetChannel::openingRequests() {
    const std::pair<std::uint8_t, std::uint8_t> requests[] = {{kWill, kOptionComPort},
                                                              {kWill, kOptionBinary},
                                                              {kDo, kOptionBinary},
                                                              {kWill, kOptionSuppressGoAhead},
                                                              {kDo, kOptionSuppressGoAhead}};
    std::vector<std::uint8_t> out;
    for (const auto& [verb, option] : requests) {
        Option& state = options_[option];
        OptionState& side = verb == kWill ? state.ours : state.theirs;
        if (side != OptionState::No) continue;  // already on, or already asked
        // In WantYes, the server's agreeing DO or WILL settles the side silently, and its DONT or
        // WONT sets it back to No without a reply. On a fresh channel the first call yields five
        // three-byte requests (15 bytes); a second call yields none.
        side = OptionState::WantYes;
        out.insert(out.end(), {kIac, verb, option});
    }
    return out;
}

bool TelnetChannel::comPortAccepted() const {
    return options_[kOptionComPort].ours == OptionState::Yes;
}

bool TelnetChannel::comPortRefused() const { return comPortRefused_; }

// Commands above kPurgeData have no slot and give nothing.
std::optional<std::uint32_t> TelnetChannel::confirmation(std::uint8_t command) const {
    return command < confirmations_.size() ? confirmations_[command] : std::nullopt;
}

void TelnetChannel::forgetConfirmation(std::uint8_t command) {
    if (command < confirmations_.size()) confirmations_[command].reset();
}

std::vector<std::uint8_t> TelnetChannel::escape(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> out;
    // Reserves for the unescaped count, and each 0xFF adds one byte: 01 FF 02 becomes 01 FF FF 02.
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == kIac) out.push_back(kIac);
    }
    return out;
}

std::vector<std::uint8_t> TelnetChannel::comPortCommand(std::uint8_t command, std::uint32_t value,
                                                        int width) {
    // kSetBaudRate with 9600 and width 4 gives FF FA 2C 01 00 00 25 80 FF F0.
    std::vector<std::uint8_t> out = {kIac, kSb, kOptionComPort, command};
    std::uint8_t raw[4];
    // width must be 1 to 4, the size of raw; with width 1 only the low byte of value is kept.
    for (int i = 0; i < width; ++i) {
        raw[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
    // Only the value is escaped; the framing IACs stay single.
    const auto escaped = escape(raw, static_cast<std::size_t>(width));
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.insert(out.end(), {kIac, kSe});
    return out;
}

void TelnetChannel::takeCommand(std::uint8_t verb, std::uint8_t option) {
    Option& state = options_[option];
    switch (verb) {
        case kDo:
            answerDo(state, option);
            break;
        case kDont:
            answerDont(state, option);
            break;
        case kWill:
            answerWill(state, option);
            break;
        // receive only passes kWill through kDont, so the remaining verb here is WONT.
        default:
            answerWont(state, option);
            break;
    }
}

void TelnetChannel::answerDo(Option& state, std::uint8_t option) {
    if (state.ours == OptionState::Yes) return;
    if (state.ours == OptionState::WantYes) {
        state.ours = OptionState::Yes;  // the answer to our own WILL
        return;
    }
    // An unasked DO for an option taken on is agreed with WILL. Any other DO is refused with WONT
    // once per option, so a server repeating it gets no stream of refusals.
    if (weTakeOn(option)) {
        state.ours = OptionState::Yes;
        reply(kWill, option);
    } else if (!state.refusedOurs) {
        state.refusedOurs = true;
        reply(kWont, option);
    }
}

void TelnetChannel::answerDont(Option& state, std::uint8_t option) {
    if (state.ours == OptionState::No) return;
    const bool wasRequest = state.ours == OptionState::WantYes;
    state.ours = OptionState::No;
    // Any DONT of the com port option, whether refusing the opening WILL or turning it off later,
    // sets comPortRefused.
    if (option == kOptionComPort) comPortRefused_ = true;
    if (!wasRequest) reply(kWont, option);  // a refusal of our request needs no answer
}

void TelnetChannel::answerWill(Option& state, std::uint8_t option) {
    if (state.theirs == OptionState::Yes) return;
    if (state.theirs == OptionState::WantYes) {
        state.theirs = OptionState::Yes;
        return;
    }
    if (serverMayUse(option)) {
        state.theirs = OptionState::Yes;
        reply(kDo, option);
    } else if (!state.refusedTheirs) {
        state.refusedTheirs = true;
        reply(kDont, option);
    }
}

void TelnetChannel::answerWont(Option& state, std::uint8_t option) {
    if (state.theirs == OptionState::No) return;
    // A WONT turning off a side the server had on is acknowledged with DONT; a WONT refusing our
    // own DO is not.
    const bool wasRequest = state.theirs == OptionState::WantYes;
    state.theirs = OptionState::No;
    if (!wasRequest) reply(kDont, option);
}

// Keeps the server's confirmations of settings; its notifications of line and modem state, its
// signature and every other option's subnegotiation are of no use here and are dropped.
void TelnetChannel::finishSubnegotiation() {
    // A confirmation's first byte is the client command plus kServerOffset, so 101 confirms
    // SET-BAUDRATE. Codes of 100 and below are ignored.
    if (sbOption_ != kOptionComPort || sb_.empty()) return;
    const std::uint8_t code = sb_[0];
    if (code <= kServerOffset) return;
    const std::uint8_t command = static_cast<std::uint8_t>(code - kServerOffset);
    // Only the baud rate carries four value bytes, so its confirmation must be exactly 5 bytes
    // long and the others 2, or it is ignored.
    const std::size_t width = command == kSetBaudRate ? 4 : 1;
    const bool known = command == kSetBaudRate || command == kSetDataSize ||
                       command == kSetParity || command == kSetStopSize || command == kPurgeData;
    if (!known || sb_.size() != 1 + width) return;
    std::uint32_t value = 0;
    // Big-endian: 00 00 25 80 gives 9600.
    for (std::size_t i = 1; i <= width; ++i) value = value << 8 | sb_[i];
    // The latest confirmation of a command replaces any earlier one, until forgetConfirmation
    // clears it.
    confirmations_[command] = value;
}

// Replies accumulate, three bytes each, until takeReplies hands them over.
void TelnetChannel::reply(std::uint8_t verb, std::uint8_t option) {
    replies_.insert(replies_.end(), {kIac, verb, option});
}

}  // namespace zarvel
