#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zarvel {

// The client's side of a Telnet stream that carries a serial line (Telnet Com Port Control, RFC
// 2217): separates the line's bytes from Telnet commands, answers the server's option requests,
// keeps the server's confirmations of line settings, and builds what the client sends. Pure: no
// socket, no clock; the caller moves bytes in and out.
//
// Everything it keeps is bounded: one option state per option code, one confirmation per
// command, and a subnegotiation buffer of kLongestSubnegotiation bytes (a longer one is dropped
// whole). Replies pile up only until the caller takes them, a few bytes per command received.
class TelnetChannel {
public:
    // Telnet commands and options.
    static constexpr std::uint8_t kIac = 255;
    static constexpr std::uint8_t kDont = 254;
    static constexpr std::uint8_t kDo = 253;
    static constexpr std::uint8_t kWont = 252;
    static constexpr std::uint8_t kWill = 251;
    static constexpr std::uint8_t kSb = 250;
    static constexpr std::uint8_t kSe = 240;
    static constexpr std::uint8_t kOptionBinary = 0;
    static constexpr std::uint8_t kOptionSuppressGoAhead = 3;
    static constexpr std::uint8_t kOptionComPort = 44;

    // Com Port Control commands as the client sends them; the server confirms with the same code
    // plus kServerOffset.
    static constexpr std::uint8_t kSetBaudRate = 1;
    static constexpr std::uint8_t kSetDataSize = 2;
    static constexpr std::uint8_t kSetParity = 3;
    static constexpr std::uint8_t kSetStopSize = 4;
    static constexpr std::uint8_t kPurgeData = 12;
    static constexpr std::uint8_t kServerOffset = 100;

    // Values of SET-PARITY, SET-STOPSIZE and PURGE-DATA.
    static constexpr std::uint8_t kParityNone = 1;
    static constexpr std::uint8_t kParityOdd = 2;
    static constexpr std::uint8_t kParityEven = 3;
    static constexpr std::uint8_t kParityMark = 4;
    static constexpr std::uint8_t kParitySpace = 5;
    static constexpr std::uint8_t kStopSize1 = 1;
    static constexpr std::uint8_t kStopSize2 = 2;
    static constexpr std::uint8_t kPurgeReceiveBuffer = 1;

    // A subnegotiation longer than this (a server's signature, a notification) is dropped whole.
    static constexpr std::size_t kLongestSubnegotiation = 64;

    // Takes bytes received from the server: the line's bytes are appended to `data` (IAC IAC
    // becomes one 0xFF), answers to the server's requests are kept for takeReplies, and
    // confirmations of line settings are noted. A command may be split anywhere between calls.
    // Everything from IAC SB to IAC SE is the subnegotiation's, never the line's: one that holds
    // anything but doubled 0xFFs after an IAC (a command, a stray byte) is malformed and skipped
    // whole, as an oversized one is.
    void receive(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& data);

    // The answers owed to the server since the last call, to be sent as they are.
    std::vector<std::uint8_t> takeReplies();

    // What the client sends first: it will use the com port option and binary transmission, and
    // asks the server for binary transmission and no go-aheads.
    std::vector<std::uint8_t> openingRequests();

    // True once the server has agreed that the client uses the com port option; refused once the
    // server has declined it.
    bool comPortAccepted() const;
    bool comPortRefused() const;

    // The value the server last confirmed for a client command (kSetBaudRate ... kPurgeData), or
    // nothing since the last forgetConfirmation of that command.
    std::optional<std::uint32_t> confirmation(std::uint8_t command) const;
    void forgetConfirmation(std::uint8_t command);

    // The line's bytes with every 0xFF doubled, as the Telnet stream carries them.
    static std::vector<std::uint8_t> escape(const std::uint8_t* bytes, std::size_t count);
    // IAC SB COM-PORT-OPTION command value IAC SE, the value big-endian in `width` bytes (1 or 4),
    // escaped.
    static std::vector<std::uint8_t> comPortCommand(std::uint8_t command, std::uint32_t value,
                                                    int width);

private:
    // One side of an option, after RFC 1143: a request of ours waits in WantYes for its answer,
    // so that the answer is not answered again and nothing loops.
    enum class OptionState : std::uint8_t { No, Yes, WantYes };
    enum class Parse : std::uint8_t { Data, Iac, Verb, SbOption, Sb, SbIac, SbDrop, SbDropIac };

    struct Option {
        OptionState ours = OptionState::No;    // what we do (WILL/WONT from us, DO/DONT to us)
        OptionState theirs = OptionState::No;  // what the server does
        bool refusedOurs = false;              // WONT already said once
        bool refusedTheirs = false;            // DONT already said once
    };

    void takeCommand(std::uint8_t verb, std::uint8_t option);
    void answerDo(Option& state, std::uint8_t option);
    void answerDont(Option& state, std::uint8_t option);
    void answerWill(Option& state, std::uint8_t option);
    void answerWont(Option& state, std::uint8_t option);
    void finishSubnegotiation();
    void reply(std::uint8_t verb, std::uint8_t option);

    Parse parse_ = Parse::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t sbOption_ = 0;
    std::vector<std::uint8_t> sb_;
    std::array<Option, 256> options_{};
    bool comPortRefused_ = false;
    std::array<std::optional<std::uint32_t>, kPurgeData + 1> confirmations_{};
    std::vector<std::uint8_t> replies_;
};

}  // namespace zarvel
