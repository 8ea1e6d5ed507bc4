/*
 * Answers request frames as the module would. handle stays silent on frames the module would not
 * serve and draws a random fault. It then dispatches by function code to read and write handlers
 * that work on ModuleRegisters, and finally applies the configured and random reply faults. Writes
 * pass through storeWritten, which honours ignored writes, and then applyCommands, which acts on
 * communication reset and restart by changing line_ and deafUntil_. Stored serial registers reach
 * line_ only on a restart or a module replacement.
 */
#include "tools/sim/ModuleSimulator.h"

#include <utility>

#include "module/Rates.h"
#include "module/RegisterMap.h"
#include "module/RegisterValues.h"

namespace zarvel::sim {

namespace {

namespace mp = zarvel::module;

// The Modbus limits on one request.
constexpr std::size_t kMaxReadQuantity = 125;
constexpr std::size_t kMaxWriteQuantity = 123;

// Big-endian: the high byte comes first. Callers check the frame length before reading a word.
std::uint16_t word(const Bytes& frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

void appendWord(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

Outcome exception(std::uint8_t function, std::uint8_t code) {
    static constexpr const char* kMeaning[] = {"", "unsupported function", "no such register",
                                               "bad value or quantity"};
    std::string note = "exception " + mp::twoDigitForm(code);
    // Codes past the table, such as a forced code 4, get the number alone.
    if (code < std::size(kMeaning)) note += std::string(" (") + kMeaning[code] + ")";
    return {sealed({mp::kStationAddress, static_cast<std::uint8_t>(function | mp::kExceptionFlag),
                    code}),
            note};
}

// Whether `count` registers from `first` stay inside the 16-bit register space.
bool fitsAddressSpace(std::uint16_t first, std::size_t count) {
    // Counted in size_t so the sum cannot wrap: first 0xFFFF with count 1 reaches 0x10000 and
    // fits, but with count 2 it does not.
    return std::size_t{first} + count <= 0x10000;
}

}  // namespace

Bytes sealed(Bytes payload) { return withCrc(std::move(payload)); }

ModuleSimulator::ModuleSimulator(const SimulatorSettings& settings)
    : settings_(settings),
      line_(settings.line),
      randomFaults_(settings.faults.randomPercent, settings.faults.randomSeed) {
    // The stored serial settings describe the line the module starts on.
    if (auto index = moduleRateIndex(line_.baud)) registers_.store(mp::kRegSerialBaud, *index);
    registers_.store(mp::kRegSerialParity, static_cast<std::uint16_t>(line_.framing.parity));
    registers_.store(mp::kRegSerialStopBits, static_cast<std::uint16_t>(line_.framing.stopBits));
}

std::uint16_t ModuleSimulator::replaceModule() {
    // A full-period step modulo 65536 (multiplier 1 mod 4, odd increment): every ID comes once
    // before any comes again.
    const std::uint16_t previous = *registers_.read(mp::kRegRandomId);
    // From 0x3A7C (14972): 14972 * 25173 + 13849 = 376904005, which modulo 65536 is 6469, or
    // 0x1945.
    const auto next = static_cast<std::uint16_t>(previous * 25173u + 13849u);
    // Everything written or preset is lost, so the line loaded below is the one the factory
    // registers give, and clearing deafUntil_ ends any restart in progress.
    registers_ = ModuleRegisters();
    registers_.store(mp::kRegRandomId, next);
    loadLineFromRegisters();
    deafUntil_ = 0;
    return next;
}

Outcome ModuleSimulator::handle(const Bytes& frame, std::uint64_t nowMs) {
    if (restarting(nowMs)) return {{}, "no reply: restarting"};
    if (frame.size() < 4) return {{}, "no reply: too short for a request"};
    if (!CheckCRC(frame, static_cast<int>(frame.size()))) return {{}, "no reply: bad CRC"};
    if (frame[0] != mp::kStationAddress) {
        return {{}, "no reply: for station " + std::to_string(frame[0])};
    }

    const std::uint8_t function = frame[1];
    // Drawn for every request the module serves, whatever its answer would be.
    const ReplyFault fault = randomFaults_.pick();
    Outcome outcome;
    // A forced exception beats a random busy refusal, which in turn beats the real handling; an
    // unknown function code gets illegal function.
    if (settings_.faults.forcedException != 0) {
        outcome = exception(function, settings_.faults.forcedException);
    } else if (fault == ReplyFault::Exception) {
        // A busy module refuses before it carries anything out.
        outcome = exception(function, kServerBusy);
    } else if (function == mp::kFunctionRead) {
        outcome = readRegisters(frame);
    } else if (function == mp::kFunctionWriteOne) {
        outcome = writeSingle(frame, nowMs);
    } else if (function == mp::kFunctionWriteMany) {
        outcome = writeMultiple(frame, nowMs);
    } else {
        outcome = exception(function, kIllegalFunction);
    }
    // Flipping the last byte also hits exception replies; an empty reply, meaning no reply, is
    // left alone.
    if (settings_.faults.corruptCrc && !outcome.reply.empty()) {
        outcome.reply.back() ^= 0xFF;
        outcome.note += outcome.note.empty() ? "CRC corrupted" : "; CRC corrupted";
    }
    // Runs after the CRC damage, so garbage wraps the damaged reply, and a dropped reply discards
    // it while the note keeps both.
    inflict(fault, outcome);
    return outcome;
}

void ModuleSimulator::inflict(ReplyFault fault, Outcome& outcome) {
    if (fault == ReplyFault::None || outcome.reply.empty()) return;
    Bytes& reply = outcome.reply;
    switch (fault) {
        case ReplyFault::Garbage: {
            Bytes before = randomFaults_.garbage();
            const Bytes after = randomFaults_.garbage();
            reply.insert(reply.begin(), before.begin(), before.end());
            reply.insert(reply.end(), after.begin(), after.end());
            break;
        }
        case ReplyFault::Split:
            outcome.splitGapMs = kRandomSplitGapMs;
            break;
        case ReplyFault::Dropped:
            // Any write was already carried out, so a dropped reply still leaves the registers
            // changed.
            reply.clear();
            break;
        case ReplyFault::CorruptCrc:
            // The CRC's low byte: --corrupt-crc damages the high one, so the two never cancel.
            reply[reply.size() - 2] ^= 0xFF;
            break;
        case ReplyFault::None:
        case ReplyFault::Exception:
            break;
    }
    if (!outcome.note.empty()) outcome.note += "; ";
    outcome.note += "fault: " + faultName(fault);
}

// 00 03 first(2) quantity(2) CRC  ->  00 03 byte-count values... CRC
Outcome ModuleSimulator::readRegisters(const Bytes& frame) {
    if (frame.size() != 8) return exception(mp::kFunctionRead, kIllegalDataValue);
    const std::uint16_t first = word(frame, 2);
    const std::size_t quantity = word(frame, 4);
    if (quantity == 0 || quantity > kMaxReadQuantity) {
        return exception(mp::kFunctionRead, kIllegalDataValue);
    }
    if (!fitsAddressSpace(first, quantity))
        return exception(mp::kFunctionRead, kIllegalDataAddress);

    // At most 125 registers, so the byte count is at most 250 and fits in one byte.
    Bytes reply = {mp::kStationAddress, mp::kFunctionRead, static_cast<std::uint8_t>(quantity * 2)};
    for (std::size_t i = 0; i < quantity; ++i) {
        const auto value = registers_.read(static_cast<std::uint16_t>(first + i));
        // One unreadable register, write-only or absent, refuses the whole read, and the partial
        // reply is dropped.
        if (!value) return exception(mp::kFunctionRead, kIllegalDataAddress);
        appendWord(reply, *value);
    }
    return {sealed(std::move(reply)), {}};
}

// 00 06 register(2) value(2) CRC  ->  the request echoed
Outcome ModuleSimulator::writeSingle(const Bytes& frame, std::uint64_t nowMs) {
    if (frame.size() != 8) return exception(mp::kFunctionWriteOne, kIllegalDataValue);
    const std::uint16_t address = word(frame, 2);
    const std::uint16_t value = word(frame, 4);
    switch (registers_.checkWrite(address, value)) {
        case ModuleRegisters::WriteCheck::NoSuchRegister:
            return exception(mp::kFunctionWriteOne, kIllegalDataAddress);
        case ModuleRegisters::WriteCheck::BadValue:
            return exception(mp::kFunctionWriteOne, kIllegalDataValue);
        case ModuleRegisters::WriteCheck::Ok:
            break;
    }
    std::string note;
    storeWritten(address, value, note);
    const std::string commands = applyCommands(address, 1, nowMs);
    if (!commands.empty()) note += (note.empty() ? "" : "; ") + commands;
    // The request is echoed with its own CRC, even when the write was ignored.
    return {frame, note};
}

// 00 10 first(2) quantity(2) byte-count values... CRC  ->  00 10 first(2) quantity(2) CRC
// All registers are checked before any is written, so a refused request changes nothing.
Outcome ModuleSimulator::writeMultiple(const Bytes& frame, std::uint64_t nowMs) {
    if (frame.size() < 9) return exception(mp::kFunctionWriteMany, kIllegalDataValue);
    const std::uint16_t first = word(frame, 2);
    const std::size_t quantity = word(frame, 4);
    const std::size_t byteCount = frame[6];
    // For 2 registers, the byte count must be 4 and the frame 9 + 4 = 13 bytes.
    if (quantity == 0 || quantity > kMaxWriteQuantity || byteCount != quantity * 2 ||
        frame.size() != 9 + byteCount) {
        return exception(mp::kFunctionWriteMany, kIllegalDataValue);
    }
    if (!fitsAddressSpace(first, quantity))
        return exception(mp::kFunctionWriteMany, kIllegalDataAddress);

    bool badValue = false;
    for (std::size_t i = 0; i < quantity; ++i) {
        const auto check =
            registers_.checkWrite(static_cast<std::uint16_t>(first + i), word(frame, 7 + 2 * i));
        if (check == ModuleRegisters::WriteCheck::NoSuchRegister) {
            // An address error returns at once, while a bad value is only remembered, so a bad
            // address later in the range wins over a bad value before it.
            return exception(mp::kFunctionWriteMany, kIllegalDataAddress);
        }
        badValue = badValue || check == ModuleRegisters::WriteCheck::BadValue;
    }
    if (badValue) return exception(mp::kFunctionWriteMany, kIllegalDataValue);

    std::string note;
    for (std::size_t i = 0; i < quantity; ++i) {
        storeWritten(static_cast<std::uint16_t>(first + i), word(frame, 7 + 2 * i), note);
    }
    const std::string commands = applyCommands(first, quantity, nowMs);
    if (!commands.empty()) note += (note.empty() ? "" : "; ") + commands;
    return {sealed(Bytes(frame.begin(), frame.begin() + 6)), note};
}

std::string ModuleSimulator::applyCommands(std::uint16_t first, std::size_t count,
                                           std::uint64_t nowMs) {
    const auto covers = [&](std::uint16_t address) {
        // The address lies in [first, first + count); subtracting only after address >= first
        // keeps the unsigned difference from wrapping.
        return address >= first && std::size_t{address} - first < count;
    };
    std::string note;
    // Only the guard value passes checkWrite for these registers, so a write here is a command.
    if (covers(mp::kRegResetComm)) {
        // Both the stored serial settings and the live line go back to factory at once, without a
        // restart.
        registers_.store(mp::kRegSerialBaud, mp::kBaudIndex9600);
        registers_.store(mp::kRegSerialParity, mp::kFactoryParityIndex);
        registers_.store(mp::kRegSerialStopBits, mp::kFactoryStopBitsIndex);
        line_ = kFactoryLine;
        note = "communication reset: serial side now " + describe(line_);
    }
    // Checked after the reset, so a request covering both restarts on the factory settings the
    // reset just stored.
    if (covers(mp::kRegRestart)) {
        // The stored serial settings take effect when the module starts again, unless the fault
        // of a restart that does not take them is played.
        if (!settings_.faults.restartKeepsLine) loadLineFromRegisters();
        // With the default restartMs of 300, a restart at nowMs 1000 sets deafUntil_ to 1300.
        deafUntil_ = nowMs + settings_.restartMs;
        if (!note.empty()) note += "; ";
        note += "restart: deaf for " + std::to_string(settings_.restartMs) +
                " ms, then serial side " + describe(line_);
    }
    return note;
}

void ModuleSimulator::storeWritten(std::uint16_t address, std::uint16_t value, std::string& note) {
    // An ignored write is still acknowledged, and applyCommands still runs for it; only the store
    // is skipped.
    if (settings_.faults.ignoredWrites.count(address) == 0) {
        registers_.store(address, value);
        return;
    }
    if (!note.empty()) note += "; ";
    note += "write to 0x" + mp::twoDigitForm(address >> 8) + mp::twoDigitForm(address) +
            " acknowledged but ignored";
}

void ModuleSimulator::loadLineFromRegisters() {
    // A stored index out of range (only a start-up preset can put one there) keeps that part
    // of the line as it is.
    const std::uint16_t baud = *registers_.read(mp::kRegSerialBaud);
    const std::uint16_t parity = *registers_.read(mp::kRegSerialParity);
    const std::uint16_t stop = *registers_.read(mp::kRegSerialStopBits);
    // A baud index of 11 selects kModuleRates[11]; 12 or more keeps the current rate.
    if (baud < kModuleRates.size()) line_.baud = kModuleRates[baud];
    if (parity <= 2) line_.framing.parity = static_cast<Parity>(parity);
    if (stop <= 2) line_.framing.stopBits = static_cast<StopBits>(stop);
}

}  // namespace zarvel::sim
