#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>
#include <vector>

#include "cli/CliCommand.h"
#include "cli/ExitStatus.h"
#include "cli/ModuleReport.h"
#include "cli/Profile.h"
#include "cli/SettingValue.h"
#include "module/Settings.h"

// get, set, dump, apply, reset-comm and restart: each talks to the module on every -p port at
// once, one thread per port, and prints the ports' results in the order given.
namespace zarvel {
class SerialLibrary;
}

namespace zarvel::cli {

class ModuleLink;

const CommandRow& getCommandRow();
const CommandRow& setCommandRow();
const CommandRow& dumpCommandRow();
const CommandRow& applyCommandRow();
const CommandRow& resetCommCommandRow();
const CommandRow& restartCommandRow();

// What set, apply and reset-comm keep of each module written to.
struct Recording {
    QString traceFile;  // --record: the CSV trace; empty: none
    QString database;   // --db as given; empty: no records

    bool any() const { return !traceFile.isEmpty() || !database.isEmpty(); }
};

class ModuleCommand : public CliCommand {
public:
    Recording recording;

    int run(CommandContext& context) final;

protected:
    // Before the ports are opened; a failure ends the command there.
    virtual MaybeFailure prepare(CommandContext&) { return std::nullopt; }
    // What the command does to the module on an open link.
    virtual void onModule(ModuleLink& link, ModuleReport& report, CommandContext& context) = 0;
    // The "profile" the records keep: the profile file (apply) or the command itself
    // ("set frame-id=9", "reset-comm").
    virtual QString profileName() const { return {}; }
    // What the records' profile hash is taken of.
    virtual QByteArray profileContent() const { return profileName().toUtf8(); }
    // Prints one module's report.
    virtual void print(const ModuleReport& report, CommandContext& context);

    bool fileWriteFailed_ = false;  // the profile or the trace could not be written

private:
    ModuleReport onePort(const PortTarget& port, SerialLibrary& library, CommandContext& context);
    bool writeTrace(QFile& trace, const std::vector<ModuleReport>& reports) const;
};

class GetCommand : public ModuleCommand {
public:
    std::vector<const module::Setting*> settings;  // empty: all

private:
    void onModule(ModuleLink& link, ModuleReport& report, CommandContext& context) override;
};

class SetCommand : public ModuleCommand {
public:
    std::vector<SettingValue> assignments;  // in the order given
    bool verify = true;

private:
    void onModule(ModuleLink& link, ModuleReport& report, CommandContext& context) override;
    QString profileName() const override;
};

class DumpCommand : public ModuleCommand {
public:
    QString file;  // empty: standard output

private:
    void onModule(ModuleLink& link, ModuleReport& report, CommandContext& context) override;
    void print(const ModuleReport& report, CommandContext& context) override;
};

class ApplyCommand : public ModuleCommand {
public:
    QString file;
    bool verify = true;

private:
    MaybeFailure prepare(CommandContext& context) override;
    void onModule(ModuleLink& link, ModuleReport& report, CommandContext& context) override;
    QString profileName() const override;
    QByteArray profileContent() const override { return content_; }

    Profile profile_;
    QByteArray content_;
};

class ResetCommCommand : public ModuleCommand {
private:
    void onModule(ModuleLink& link, ModuleReport& report, CommandContext& context) override;
    QString profileName() const override { return QStringLiteral("reset-comm"); }
};

class RestartCommand : public ModuleCommand {
private:
    void onModule(ModuleLink& link, ModuleReport& report, CommandContext& context) override;
};

}  // namespace zarvel::cli
