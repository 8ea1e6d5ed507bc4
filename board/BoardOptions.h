#pragma once

#include <QString>
#include <QStringList>

#include "board/BoardFailure.h"
#include "board/ListenAddress.h"
#include "records/DatabaseLocation.h"

// zarvel-board's command line.
namespace zarvel::board {

enum class BoardCommand { Serve, HashPassword, Help, Version };

struct BoardOptions {
    BoardCommand command = BoardCommand::Serve;
    records::DatabaseLocation database;
    ListenAddress listen;
    QString usersFile;  // empty: no credentials asked
    QString tlsCert;    // both empty: plain HTTP
    QString tlsKey;

    bool tls() const { return !tlsCert.isEmpty(); }
};

// The default --listen: this machine only.
inline constexpr const char* kDefaultListen = "127.0.0.1:8470";

// The arguments after the program's name. It fails with what is wrong (exit status 2): an
// unknown option, a malformed value, or an address beyond this machine without --users and
// --tls-cert/--tls-key, naming what is missing.
OrFailure<BoardOptions> parseBoardCommandLine(const QStringList& arguments);

QString boardHelpText();

}  // namespace zarvel::board
