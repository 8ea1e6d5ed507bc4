/*
 * Parses the assign and unassign command lines into command objects and runs them against the
 * ports folder. takeAssign turns the first argument into a COM number and keeps the second as the
 * device text. It parses that text as a network address only when it looks like one, so a
 * malformed address is refused before anything runs. At run time AssignCommand calls assignAddress
 * when an address was parsed and assignPort otherwise. Both commands hand the outcome to
 * printChange, which prints it as text or a JSON line, or reports the failure.
 */
#include "cli/commands/Assign.h"

#include <variant>

#include "cli/CommandContext.h"
#include "cli/ModuleReport.h"
#include "cli/PortTarget.h"
#include "cli/PortsFolderChange.h"

namespace zarvel::cli {

namespace {

// Only the long form --force exists; takeAssign reads it and run passes it as the last argument of
// assignAddress or assignPort.
constinit const Switch kForce{{"", "force", "", "replace an existing entry (refused without)"}};

// The COM<n> of assign and unassign: a number, never a device path.
int folderPortNumber(const QString& text) {
    // portNamed accepts more than COM numbers, so a device path given where COM<n> belongs is
    // refused here rather than used.
    const PortTarget target = portNamed(text);
    if (!target.isComNumber()) refuse(QStringLiteral("'%1' is not a COM number").arg(text));
    return target.com;
}

// DEVICE when it is meant as a network address: the address, or bad input with the reason it is
// malformed; nothing for a device path or serial number.
std::optional<NetworkAddress> addressOf(const std::string& device) {
    // Device paths and serial numbers give nullopt, which sends AssignCommand::run down the
    // assignPort branch.
    if (!looksLikeNetworkAddress(device)) return std::nullopt;
    auto parsed = parseNetworkAddress(device);
    // Text that looks like an address but does not parse is refused with the parser's reason
    // instead of being taken as a path.
    if (const AddressError* error = failureIn(parsed)) {
        refuse(QStringLiteral("assign: '%1': %2")
                   .arg(QString::fromStdString(device), QString::fromStdString(error->reason)));
    }
    return std::get<NetworkAddress>(parsed);
}

std::unique_ptr<CliCommand> takeAssign(const CommandInput& input) {
    auto command = std::make_unique<AssignCommand>();
    // The row sets both argument bounds to 2, so arguments[0] and arguments[1] are both expected
    // to be present.
    command->folderPort = folderPortNumber(input.arguments[0]);
    command->device = input.arguments[1].toStdString();
    // An empty DEVICE is refused before addressOf sees it.
    if (command->device.empty()) refuse(QStringLiteral("assign: DEVICE is empty"));
    command->address = addressOf(command->device);
    command->force = kForce.in(input.options);
    return command;
}

std::unique_ptr<CliCommand> takeUnassign(const CommandInput& input) {
    auto command = std::make_unique<UnassignCommand>();
    command->folderPort = folderPortNumber(input.arguments[0]);
    return command;
}

int printChange(CommandContext& context, const OrFailure<PortsFolderChange>& result) {
    // A failure becomes the exit code of context.fail and nothing is printed to standard output.
    if (const Failure* failure = failureIn(result)) return context.fail(*failure);
    const auto& change = std::get<PortsFolderChange>(result);
    // With --json the change is one JSON line, otherwise text; both end in a newline.
    context.out() << (context.global.json ? jsonLine(changeJson(change)) : changeText(change))
                  << '\n';
    return exitCode(ExitStatus::Ok);
}

}  // namespace

const CommandRow& assignCommandRow() {
    // Built on the first call and returned by reference afterwards, so every caller shares one
    // row.
    static const CommandRow row{
        "assign",
        "COM<n> DEVICE",
        2,
        2,
        {&kForce.row()},
        {},
        PortUse::None,
        "make the ports-folder entry COM<n> point at DEVICE, a terminal\n"
        "device's path or a USB adapter's serial number; a USB adapter is\n"
        "linked by its /dev/serial/by-id/ name, so the number follows it\n"
        "whatever order adapters were plugged in. DEVICE may also be the\n"
        "address of a port on a serial device server (tcp://HOST:PORT or\n"
        "rfc2217://HOST:PORT): the entry is then a small text file holding it",
        nullptr,
        takeAssign};
    return row;
}

const CommandRow& unassignCommandRow() {
    static const CommandRow row{"unassign",
                                "COM<n>",
                                1,
                                1,
                                {},
                                {},
                                PortUse::None,
                                "remove the ports-folder entry COM<n>; nothing else is touched",
                                nullptr,
                                takeUnassign};
    return row;
}

int AssignCommand::run(CommandContext& context) {
    // A parsed address makes the entry a network entry; otherwise device is passed as given.
    return printChange(context, address ? assignAddress(folderPort, *address, force)
                                        : assignPort(folderPort, device, force));
}

int UnassignCommand::run(CommandContext& context) {
    return printChange(context, unassignPort(folderPort));
}

}  // namespace zarvel::cli
