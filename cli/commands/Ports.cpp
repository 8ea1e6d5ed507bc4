/*
 * Builds the ports command from its parsed options, then runs it. One serial library lists every
 * port entry. With --probe, each entry that holds an address is probed at the same time as the
 * others, each on a library of its own, before anything is printed. An interrupt during probing
 * ends the command with the Interrupted status and lists nothing; otherwise each entry gets one
 * line, JSON or text according to the global json flag.
 */
#include "cli/commands/Ports.h"

#include "cli/CommandContext.h"
#include "cli/Concurrently.h"
#include "cli/ModuleReport.h"
#include "cli/PortList.h"
#include "platform/SerialLibrary.h"

namespace zarvel::cli {

namespace {

constinit const Switch kProbe{{"", "probe", "",
                               "connect to each serial device server's port (within 1 s) and say\n"
                               "whether it is reachable, and why not"}};

std::unique_ptr<CliCommand> takePorts(const CommandInput& input) {
    auto command = std::make_unique<PortsCommand>();
    command->probe = kProbe.in(input.options);
    return command;
}

// Every network entry at once, each on a library of its own.
void probeNetworkEntries(std::vector<PortEntry>& entries, const CliEnvironment& env) {
    // Uses the environment's probe factory when it has one, and the ordinary one otherwise; make()
    // is called once per network entry inside its own task, so each probe gets a fresh library.
    const auto& make = env.makeProbeLibrary ? env.makeProbeLibrary : env.makeLibrary;
    // Pointers into entries let each probe update its entry in place; entries is not resized from
    // here on, so they stay valid.
    std::vector<PortEntry*> network;
    for (PortEntry& entry : entries) {
        if (entry.address) network.push_back(&entry);
    }
    forEachConcurrently(network.size(),
                        [&](std::size_t i) { probeNetworkPort(*network[i], *make()); });
}

}  // namespace

const CommandRow& portsCommandRow() {
    static const CommandRow row{
        "ports",
        "",
        0,
        0,
        {&kProbe.row()},
        {},
        PortUse::None,
        "list the COM numbers that can be opened now and the device each\n"
        "reaches (a USB adapter with its IDs, product and serial number), and\n"
        "those that exist but cannot be opened (busy, no permission).\n"
        "An entry holding a serial device server's address is listed as\n"
        "network with its address, without connecting unless --probe is given",
        nullptr,
        takePorts};
    return row;
}

int PortsCommand::run(CommandContext& context) {
    const auto library = context.env.makeLibrary();
    auto entries = listPorts(*library);
    // An empty list is only said, not failed: the command still ends Ok and prints no lines.
    if (entries.empty()) context.say("no serial ports found");
    if (probe) probeNetworkEntries(entries, context.env);
    // Checked after probing, so results cut short by Ctrl+C are never printed.
    if (context.interrupted()) return exitCode(ExitStatus::Interrupted);
    for (const PortEntry& port : entries) {
        context.out() << (context.global.json ? jsonLine(portJson(port)) : portText(port)) << '\n';
    }
    return exitCode(ExitStatus::Ok);
}

}  // namespace zarvel::cli
