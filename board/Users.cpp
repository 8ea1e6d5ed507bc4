/*
 * Holds the users file's name-to-hash map and a cache of passwords already checked. load fills the
 * map once. check runs the slow hash and stores a keyed digest of a good password. knownGood
 * compares a request's digest against that cache without the slow hash. The digest key is drawn at
 * construction, so the cache means nothing outside this run.
 */
#include "board/Users.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace zarvel::board {

Users::Users() {
    digestKey_.resize(32);
    QRandomGenerator::system()->generate(digestKey_.begin(), digestKey_.end());
}

OrFailure<std::unique_ptr<Users>> Users::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Failure{
            QStringLiteral("cannot read the users file %1: %2").arg(path, file.errorString())};
    }
    std::unique_ptr<Users> users(new Users);
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        // The line number counts every line read, skipped ones too, so a reported FILE:LINE points
        // at the file's own line.
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const auto bad = [&](const QString& why) {
            return Failure{QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(why)};
        };
        const qsizetype colon = line.indexOf(':');
        // No colon, or a colon first (an empty name), is refused; the hash is everything after the
        // first colon.
        if (colon <= 0) return bad(QStringLiteral("not a NAME:HASH line"));
        const QByteArray name = line.left(colon);
        auto hash = PasswordHash::parse(QString::fromLatin1(line.mid(colon + 1)));
        if (const auto* why = failureIn(hash)) return bad(why->reason);
        if (!users->hashes_.emplace(name, std::get<PasswordHash>(hash)).second) {
            return bad(QStringLiteral("%1 is named twice").arg(QString::fromUtf8(name)));
        }
    }
    if (users->hashes_.empty())
        return Failure{QStringLiteral("the users file %1 names no user").arg(path)};
    return users;
}

QByteArray Users::digest(const QByteArray& password) const {
    return QMessageAuthenticationCode::hash(password, digestKey_, QCryptographicHash::Sha256);
}

bool Users::knownGood(const QByteArray& name, const QByteArray& password) const {
    // The HMAC is computed before the lock is taken, so the mutex covers only the map lookup.
    const QByteArray candidate = digest(password);
    std::lock_guard lock(mutex_);
    const auto found = knownGood_.find(name);
    return found != knownGood_.end() && sameBytes(found->second, candidate);
}

bool Users::check(const QByteArray& name, const QByteArray& password) {
    const auto found = hashes_.find(name);
    // hashes_ is written only in load, so it is read here without the mutex; the slow PBKDF2 also
    // runs unlocked.
    if (found == hashes_.end() || !found->second.matches(password)) return false;
    std::lock_guard lock(mutex_);
    knownGood_[name] = digest(password);
    return true;
}

}  // namespace zarvel::board
