// The start-up routine's pieces: where the settings live, and when the program ends.
#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "platform/Timer.h"
#include "shell/Module1.h"
#include "tests/shell/SplashFixture.h"

namespace zarvel::testing {
namespace {

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            qputenv(name_, *old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

TEST(SettingsFile, LivesInTheUsersConfigFolder) {
    struct Case {
        const char* xdgConfigHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/tmp/zarvel-xdg", "/tmp/zarvel-home",
         "/tmp/zarvel-xdg/zarvel-console/zarvel-console.conf"},
        {nullptr, "/tmp/zarvel-home",
         "/tmp/zarvel-home/.config/zarvel-console/zarvel-console.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(settingsFilePath(), QString::fromLatin1(c.expected));
    }
}

// The splash in a running event loop, where closing the last window ends the program.
class ProgramRun : public SplashFixture {
protected:
    static constexpr int kHung = 99;

    // Runs the event loop until the program ends. The deadline only ends a hung run.
    static int runUntilTheProgramEnds() {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(kHung); });
        deadline.start(30000);
        return QApplication::exec();
    }

    // Shows the splash and lets the desktop activate it, which starts its timer.
    void showSplash() {
        splash->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(splash.data()));
        ASSERT_TRUE(splash->Timer1->enabled());
    }
};

TEST_F(ProgramRun, ClickOnTheSplashBeforeTheMainWindowEndsTheProgram) {
    showSplash();
    QTimer::singleShot(0, [this] {
        clock.advance(1000);
        QTest::mouseClick(splash.data(), Qt::LeftButton);
    });
    EXPECT_EQ(runUntilTheProgramEnds(), 0);
    EXPECT_EQ(mainWindowRequests, 0);
}

// The main window's load shows a message box while the splash reaches 2.0 s and closes: for a
// moment no window is open, and the program must go on until the main window is closed.
TEST_F(ProgramRun, SplashClosingWhileTheMainWindowLoadsDoesNotEndTheProgram) {
    std::unique_ptr<QWidget> mainWindow;
    bool mainWindowOutlivedTheSplash = false;
    onMainWindowRequest = [&] {
        ShowMainWindow(mainWindow, [&] {
            QEventLoop messageBox;
            QObject::connect(splash.data(), &QObject::destroyed, &messageBox, &QEventLoop::quit);
            QTimer::singleShot(0, [this] { clock.advance(500); });
            messageBox.exec();
            return std::make_unique<QWidget>();
        });
        QTimer::singleShot(0, [&] {
            mainWindowOutlivedTheSplash = !splash && mainWindow->isVisible();
            mainWindow->close();
        });
    };
    showSplash();
    QTimer::singleShot(0, [this] { clock.advance(1500); });

    EXPECT_EQ(runUntilTheProgramEnds(), 0);
    EXPECT_EQ(mainWindowRequests, 1);
    EXPECT_TRUE(mainWindowOutlivedTheSplash);
}

}  // namespace
}  // namespace zarvel::testing
