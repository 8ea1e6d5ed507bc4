/*
 * Parses and runs the find command, which searches ports for modules. takeFind collects the sweep
 * options and refuses -b, --parity and --stop-bits unless a raw TCP server is among the -p ports.
 * run takes the -p ports, or every port the lister reports, and sweeps them concurrently. Each
 * worker uses its own serial library and ModuleLink and writes only its own slot of the results,
 * while a ProgressLine shows what each port is trying. Afterwards the results are reported in
 * target order and the exit status is chosen. With --save the single module found is stored for
 * the window.
 */
#include "cli/commands/Find.h"

#include <algorithm>

#include "cli/CommandContext.h"
#include "cli/Concurrently.h"
#include "cli/LinkSettings.h"
#include "cli/ModuleLink.h"
#include "cli/ModuleReport.h"
#include "cli/ProgressLine.h"
#include "cli/SerialLine.h"
#include "cli/WindowChoice.h"
#include "cli/commands/SharedOptions.h"
#include "platform/SerialLibrary.h"
#include "platform/TickSource.h"
#include "serial/cComm.h"

namespace zarvel::cli {

namespace {

// Built at call time because the text takes in the factory framing and line.
QString saveHelp() {
    return QStringLiteral(
               "when exactly one module answered, store its port and rate in the\n"
               "window's settings, so that the next \"打开\" in the window talks to\n"
               "it. The window speaks %1 only: a module found with another framing\n"
               "is not stored; set it to %1 first (reset-comm returns it to %2)")
        .arg(QString::fromStdString(kFactoryFraming.text()),
             QString::fromStdString(kFactoryLine.text()));
}

// Has no short name and no inline help text; its help comes from saveHelp.
constinit const Switch kSave{{"", "save", "", "", saveHelp}};

QString findHelp() {
    return QStringLiteral(
               "look for modules on every openable port (or the -p ports), trying\n"
               "each rate and framing once; ports are swept at the same time and\n"
               "each stops at its first answer. Prints port, rate, framing and the\n"
               "module's random ID. Exit status 0 when a module answered, 4 if none.\n"
               "Through an rfc2217:// server rates and framings are swept as on a\n"
               "local port; a tcp:// server's line cannot be changed, so it is\n"
               "probed once, at -b, --parity and --stop-bits (default %1).")
        .arg(QString::fromStdString(kFactoryLine.text()));
}

std::unique_ptr<CliCommand> takeFind(const CommandInput& input) {
    auto command = std::make_unique<FindCommand>();
    command->search = searchLinesIn(input.options);
    command->save = kSave.in(input.options);
    // -b, --parity and --stop-bits describe a raw TCP server's line, which cannot be swept.
    const bool rawServerNamed = std::any_of(input.global.ports.begin(), input.global.ports.end(),
                                            [](const PortTarget& t) { return t.isRawNetwork(); });
    // When a raw TCP server is named, the line options describe that server's fixed line and are
    // allowed. Otherwise they are refused, because every rate and framing is tried anyway.
    if (!rawServerNamed && input.global.lineGiven) {
        refuse(
            QStringLiteral("find sweeps rates and framings: use --rates and --framings instead of "
                           "-b, --parity and --stop-bits"));
    }
    return command;
}

// The -p ports, or every port that opens now, in number order.
std::vector<PortTarget> findTargets(const CommandContext& context) {
    // -p ports are returned unchanged, in the order given, without checking that they open.
    if (!context.global.ports.empty()) return context.global.ports;
    const auto library = context.env.makeLibrary();
    std::vector<std::int32_t> numbers;
    cComm lister(*library, *context.env.ticks);
    // GetComPortList fills numbers and returns how many there are; only that many entries are
    // read.
    const int count = lister.GetComPortList(numbers);
    std::vector<PortTarget> targets;
    for (int i = 0; i < count; ++i) targets.push_back(comTarget(numbers[std::size_t(i)]));
    return targets;
}

void sayProbedOnce(const CommandContext& context, const std::vector<PortTarget>& targets) {
    for (const PortTarget& target : targets) {
        // Only raw TCP targets get the note, since they alone are probed at one line instead of
        // swept.
        if (!target.isRawNetwork()) continue;
        context.say(target.nameAndDevice() + ": probed once, at " +
                    std::to_string(context.global.baud) + " " + context.global.framing.text() +
                    ": a raw TCP server's line rate cannot be changed from here (-b, --parity "
                    "and --stop-bits say what it is)");
    }
}

void saveForTheWindow(const CommandContext& context, const std::vector<const FoundModule*>& found) {
    // Zero or several modules store nothing; for example, two answers print "not saved: 2 modules
    // answered".
    if (found.size() != 1) {
        context.say("not saved: " + std::to_string(found.size()) +
                    " modules answered; --save stores one, name its port with -p");
        return;
    }
    const auto library = context.env.makeLibrary();
    // saveForWindow's message is shown whatever the outcome, including a module refused for its
    // framing.
    context.say(saveForWindow(*found.front(), *library, *context.env.ticks).message);
}

}  // namespace

const CommandRow& findCommandRow() {
    static const CommandRow row{"find",
                                "",
                                0,
                                0,
                                {&kRatesOption.row(), &kFramingsOption.row(), &kSave.row()},
                                {},
                                PortUse::Optional,
                                "",
                                findHelp,
                                takeFind};
    return row;
}

int FindCommand::run(CommandContext& context) {
    const GlobalOptions& global = context.global;
    const std::vector<PortTarget> targets = findTargets(context);
    // With no target there is nothing to sweep, so the status is NoReply.
    if (targets.empty())
        return context.fail(ExitStatus::NoReply, "no port can be opened: nothing to search");
    // Sized before the workers start, so each worker writes only results[i] and no lock is needed.
    std::vector<SweepResult> results(targets.size());
    {
        ProgressLine progress(context.err(), context.env.errIsTerminal, targets.size());
        forEachConcurrently(targets.size(), [&](std::size_t i) {
            // Each worker makes its own library and link; none of them is shared across threads.
            const auto library = context.env.makeLibrary();
            ModuleLink link(*library, *context.env.ticks, targets[i],
                            linkSettings(global, targets[i]), &context.log);
            results[i] =
                sweepPort(link, sweepPlanFor(global, search, targets[i]),
                          [&](int baud, const Framing& framing) {
                              progress.set(i, targets[i].name + " " + std::to_string(baud) + " " +
                                                  framing.text());
                          });
            // Clears this port's slot once its sweep has finished.
            progress.set(i, {});
        });
    }
    sayProbedOnce(context, targets);
    std::vector<const FoundModule*> found;
    std::optional<ExitStatus> firstFailure;
    // Reported in target order, not the order the sweeps finished; warnings and failures go
    // through say, found modules to standard output.
    for (const SweepResult& r : results) {
        for (const std::string& w : r.warnings) context.say(w);
        if (r.failure) {
            context.say(r.failure->message);
            if (!firstFailure) firstFailure = r.failure->status;
        }
        if (!r.found) continue;
        // Points into results, which is neither resized nor destroyed before found is last used.
        found.push_back(&*r.found);
        context.out() << (global.json ? jsonLine(foundJson(*r.found)) : foundText(*r.found))
                      << '\n';
    }
    // Interruption is checked after printing, so partial findings still appear, and its status
    // overrides any other.
    if (context.interrupted()) return exitCode(ExitStatus::Interrupted);
    if (found.empty()) {
        context.say("no module answered");
        // Without -p every openable port was swept, so one port's failure is not the command's
        // status and NoReply is used. With -p the first failing port's status wins, for example a
        // port that could not be opened.
        return exitCode(global.ports.empty() ? ExitStatus::NoReply
                                             : firstFailure.value_or(ExitStatus::NoReply));
    }
    // --save is acted on only when at least one module answered.
    if (save) saveForTheWindow(context, found);
    return exitCode(ExitStatus::Ok);
}

}  // namespace zarvel::cli
