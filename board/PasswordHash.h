#pragma once

#include <QByteArray>
#include <QString>

#include "board/BoardFailure.h"

// The slow, salted hash that a users file keeps for each password: PBKDF2-HMAC-SHA256 (Qt
// Network's implementation), written "pbkdf2-sha256$ITERATIONS$SALT$KEY" with the salt and the
// derived key in base64. The iteration count travels with each hash, so that it can be raised for
// new hashes while the old ones still check.
namespace zarvel::board {

// Iterations for a new hash: about 0.4 s of one core per check, paid once per user and password
// for as long as the board runs (a checked pair is remembered).
constexpr int kPasswordIterations = 200'000;

class PasswordHash {
public:
    // A new hash of the password with a random 16-byte salt.
    static PasswordHash of(const QByteArray& password, int iterations = kPasswordIterations);

    // It fails with what is wrong with the text.
    static OrFailure<PasswordHash> parse(const QString& text);

    QString text() const;

    // Whether the password is the one hashed, the keys compared in constant time.
    bool matches(const QByteArray& password) const;

private:
    int iterations_ = 0;
    QByteArray salt_;
    QByteArray key_;
};

// Whether two byte strings are equal, taking the same time wherever they differ.
bool sameBytes(const QByteArray& a, const QByteArray& b);

}  // namespace zarvel::board
