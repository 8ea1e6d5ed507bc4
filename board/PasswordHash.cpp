/*
 * Creates, stores and checks PBKDF2-HMAC-SHA256 password hashes. of draws a fresh salt and derives
 * the key. text writes the four '$'-separated fields that parse reads back. matches derives the
 * key again with the stored salt and iteration count, then compares it through sameBytes, whose
 * running time does not depend on where the bytes differ.
 */
#include "board/PasswordHash.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace zarvel::board {

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;  // one SHA-256 block
// Below this a hash is too cheap to guess against; above, one check would hold the board up.
constexpr int kFewestIterations = 1000;
// Together with kFewestIterations this is the range that parse accepts; of takes whatever count it
// is given.
constexpr int kMostIterations = 10'000'000;

// The same derivation serves both of and matches, so a password checks only against a key made
// with the identical salt, count and 32-byte length.
QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt,
                                              iterations, kKeyBytes);
}

}  // namespace

PasswordHash PasswordHash::of(const QByteArray& password, int iterations) {
    PasswordHash hash;
    hash.iterations_ = iterations;
    hash.salt_.resize(kSaltBytes);
    // The salt comes from the system generator, so two hashes of the same password differ in salt
    // and key.
    QRandomGenerator::system()->generate(hash.salt_.begin(), hash.salt_.end());
    hash.key_ = derive(password, hash.salt_, iterations);
    return hash;
}

OrFailure<PasswordHash> PasswordHash::parse(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('$'));
    // A text with more or fewer than three '$', or with another scheme name in front, fails here
    // before any number is read.
    if (parts.size() != 4 || parts[0] != kScheme) {
        return Failure{
            QStringLiteral("not a password hash of zarvel-board --hash-password (%1$...)")
                .arg(kScheme)};
    }
    PasswordHash hash;
    bool ok = false;
    hash.iterations_ = parts[1].toInt(&ok);
    if (!ok || hash.iterations_ < kFewestIterations || hash.iterations_ > kMostIterations) {
        return Failure{QStringLiteral("the hash's iteration count %1 lies outside %2 to %3")
                           .arg(parts[1])
                           .arg(kFewestIterations)
                           .arg(kMostIterations)};
    }
    const auto decoded = [](const QString& part) {
        return QByteArray::fromBase64Encoding(part.toLatin1(),
                                              QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto salt = decoded(parts[2]);
    const auto key = decoded(parts[3]);
    // An empty salt is refused, and so is a key that is not exactly 32 bytes.
    // AbortOnBase64DecodingErrors turns any character outside base64 into a failed decoding, which
    // the first and third tests catch.
    if (!salt || salt.decoded.isEmpty() || !key || key.decoded.size() != kKeyBytes) {
        return Failure{QStringLiteral("the hash's salt or key is not base64 of the right length")};
    }
    hash.salt_ = salt.decoded;
    hash.key_ = key.decoded;
    return hash;
}

QString PasswordHash::text() const {
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(iterations_)
        .arg(QString::fromLatin1(salt_.toBase64()), QString::fromLatin1(key_.toBase64()));
}

bool PasswordHash::matches(const QByteArray& password) const {
    return sameBytes(derive(password, salt_, iterations_), key_);
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    const qsizetype length = std::max(a.size(), b.size());
    // Unequal lengths already count as a difference, and the loop still runs over the longer
    // length, reading the shorter side as zero bytes: "ab" against "abc" starts at 1 and makes
    // three comparisons.
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < length; ++i) {
        const auto byteOf = [i](const QByteArray& bytes) {
            return i < bytes.size() ? unsigned(static_cast<unsigned char>(bytes[i])) : 0u;
        };
        difference |= byteOf(a) ^ byteOf(b);
    }
    return difference == 0;
}

}  // namespace zarvel::board
