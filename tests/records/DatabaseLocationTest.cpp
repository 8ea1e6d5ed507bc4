#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "records/DatabaseLocation.h"

namespace zarvel::records {
namespace {

struct GoodAddress {
    const char* name;
    const char* text;
    Engine engine;
    // The expected text(), which can differ from the input. For example, a missing port becomes
    // :5432.
    const char* shown;  // text() of the result
    const char* user;
    const char* host;
    int port;
    const char* database;
    const char* options;
};

// gtest uses this to print a parameter, so failures show the address instead of the struct's
// bytes.
void PrintTo(const GoodAddress& address, std::ostream* out) { *out << address.text; }

class GoodAddressTest : public ::testing::TestWithParam<GoodAddress> {};

TEST_P(GoodAddressTest, IsReadIntoItsParts) {
    const GoodAddress& c = GetParam();
    auto parsed = parseDatabaseLocation(QString::fromUtf8(c.text));
    ASSERT_TRUE(std::holds_alternative<DatabaseLocation>(parsed))
        << std::get<Failure>(parsed).reason.toStdString();
    const DatabaseLocation& location = std::get<DatabaseLocation>(parsed);
    EXPECT_EQ(location.engine, c.engine);
    EXPECT_EQ(location.text().toStdString(), c.shown);
    // The server fields are compared only for PostgreSQL. SQLite cases leave them empty.
    if (c.engine == Engine::Postgresql) {
        EXPECT_EQ(location.user.toStdString(), c.user);
        EXPECT_EQ(location.host.toStdString(), c.host);
        EXPECT_EQ(location.port, c.port);
        EXPECT_EQ(location.database.toStdString(), c.database);
        // The query options are compared joined with spaces.
        EXPECT_EQ(location.options.join(' ').toStdString(), c.options);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, GoodAddressTest,
    ::testing::Values(
        GoodAddress{"SqliteAbsolute", "sqlite:/var/lib/line/records.sqlite", Engine::Sqlite,
                    "sqlite:/var/lib/line/records.sqlite", "", "", 0, "", ""},
        GoodAddress{"PostgresqlWithPort", "postgresql://line@db.example:5433/records",
                    Engine::Postgresql, "postgresql://line@db.example:5433/records", "line",
                    "db.example", 5433, "records", ""},
        GoodAddress{"PostgresqlDefaultPort", "postgresql://line@10.0.0.7/records",
                    Engine::Postgresql, "postgresql://line@10.0.0.7:5432/records", "line",
                    "10.0.0.7", 5432, "records", ""},
        GoodAddress{"Ipv6InBrackets", "postgresql://line@[::1]:5433/records", Engine::Postgresql,
                    "postgresql://line@[::1]:5433/records", "line", "::1", 5433, "records", ""},
        GoodAddress{"NoUserTakesLibpqDefault", "postgres://db.example/records", Engine::Postgresql,
                    "postgresql://db.example:5432/records", "", "db.example", 5432, "records", ""},
        GoodAddress{"ConnectionSettings", "postgresql://line@db/records?sslmode=require",
                    Engine::Postgresql, "postgresql://line@db:5432/records", "line", "db", 5432,
                    "records", "sslmode=require"}),
    [](const auto& info) { return std::string(info.param.name); });

// A relative SQLite path is made absolute against the current working folder when parsed.
TEST(DatabaseLocationTest, RelativeSqlitePathIsTakenFromTheWorkingFolder) {
    auto parsed = parseDatabaseLocation(QStringLiteral("sqlite:line/records.sqlite"));
    ASSERT_TRUE(std::holds_alternative<DatabaseLocation>(parsed));
    EXPECT_EQ(std::get<DatabaseLocation>(parsed).path,
              QDir::current().absoluteFilePath(QStringLiteral("line/records.sqlite")));
}

// Each reason must contain the given fragment. A password in the user part, an empty one, or one
// in the query is refused alike.
TEST(DatabaseLocationTest, BadAddressesAreRefusedWithTheirReason) {
    const struct {
        const char* text;
        const char* reason;  // part of the message
    } cases[] = {
        {"postgresql://line:secret@db/records", "PGPASSWORD"},
        {"postgresql://line:@db/records", "PGPASSWORD"},
        {"postgresql://line@db/records?password=secret", "PGPASSWORD"},
        {"postgresql://line@db/", "database name"},
        {"postgresql://line@db/records/extra", "database name"},
        {"postgresql:///records", "names no server"},
        {"sqlite:", "file name"},
        {"mysql://line@db/records", "sqlite:PATH or postgresql://"},
        {"records.sqlite", "sqlite:PATH or postgresql://"},
    };
    for (const auto& c : cases) {
        auto parsed = parseDatabaseLocation(QString::fromUtf8(c.text));
        ASSERT_TRUE(std::holds_alternative<Failure>(parsed)) << c.text;
        EXPECT_TRUE(std::get<Failure>(parsed).reason.contains(QString::fromUtf8(c.reason)))
            << c.text << ": " << std::get<Failure>(parsed).reason.toStdString();
        // The password never reaches a message.
        EXPECT_FALSE(std::get<Failure>(parsed).reason.contains(QStringLiteral("secret"))) << c.text;
    }
}

// These tests change XDG_DATA_HOME and HOME. The fixture saves both before each test and puts them
// back after it.
class DefaultLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedXdg_ = qgetenv("XDG_DATA_HOME");
        savedHome_ = qgetenv("HOME");
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", savedXdg_);
        qputenv("HOME", savedHome_);
    }
    // A fresh temporary folder for each test, removed when the fixture ends.
    QTemporaryDir dir_;
    QByteArray savedXdg_, savedHome_;
};

// The file goes under XDG_DATA_HOME/zarvel-console, and that folder is created by the call itself.
TEST_F(DefaultLocationTest, IsInTheDataHomeWithItsFolderMade) {
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toUtf8());
    auto location = defaultDatabaseLocation();
    ASSERT_TRUE(std::holds_alternative<DatabaseLocation>(location));
    EXPECT_EQ(std::get<DatabaseLocation>(location).path,
              dir_.filePath(QStringLiteral("data/zarvel-console/records.sqlite")));
    EXPECT_TRUE(QFileInfo(dir_.filePath(QStringLiteral("data/zarvel-console"))).isDir());
}

// A relative or empty XDG_DATA_HOME is ignored in favour of HOME/.local/share.
TEST_F(DefaultLocationTest, RelativeOrMissingDataHomeFallsBackToTheHomeFolder) {
    qputenv("HOME", dir_.path().toUtf8());
    for (const char* xdg : {"relative/data", ""}) {
        qputenv("XDG_DATA_HOME", xdg);
        auto location = defaultDatabaseLocation();
        ASSERT_TRUE(std::holds_alternative<DatabaseLocation>(location)) << xdg;
        EXPECT_EQ(std::get<DatabaseLocation>(location).path,
                  dir_.filePath(QStringLiteral(".local/share/zarvel-console/records.sqlite")));
    }
}

}  // namespace
}  // namespace zarvel::records
