#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <mutex>

#include "board/BoardFailure.h"
#include "board/PasswordHash.h"

// The people who may read the board: a file of NAME:HASH lines (HASH from
// `zarvel-board --hash-password`), blank lines and lines starting with # left out.
namespace zarvel::board {

class Users {
public:
    // It fails with why the file cannot be used: "FILE:LINE: reason" for a bad line.
    static OrFailure<std::unique_ptr<Users>> load(const QString& path);

    // Whether this name and password were found good before: a quick check, for every request
    // of a browser that sends them each time.
    bool knownGood(const QByteArray& name, const QByteArray& password) const;

    // Whether they are a user's name and password, the slow hash computed; a good pair is then
    // known good (as a keyed digest, never the password itself).
    bool check(const QByteArray& name, const QByteArray& password);

private:
    Users();
    QByteArray digest(const QByteArray& password) const;

    std::map<QByteArray, PasswordHash> hashes_;
    QByteArray digestKey_;  // random, for this run only
    mutable std::mutex mutex_;
    std::map<QByteArray, QByteArray> knownGood_;  // name -> digest of its good password
};

}  // namespace zarvel::board
