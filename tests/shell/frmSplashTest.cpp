// The splash window: its timeline on simulated time, clicks, the link's colours and its address.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>

#include "platform/Timer.h"
#include "shell/Module1.h"
#include "tests/shell/SplashFixture.h"

namespace zarvel::testing {
namespace {

using Splash = SplashFixture;

// A mouse moving over the widget with no button held, as the desktop delivers it.
void hover(QWidget* widget) {
    // The event is sent straight to the widget, so no real pointer has to move.
    const QPointF at = widget->rect().center();
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(widget, &move);
}

// The link's colour is read from the WindowText role of its palette.
QColor linkColour(const frmSplash& s) { return s.labURL->palette().color(QPalette::WindowText); }

// The 19 counts at 1999 ms fit one count per 100 ms; the twentieth, at 2000 ms, unloads the
// splash.
TEST_F(Splash, DoingNothingBringsUpTheMainWindowAfter1500msAndClosesAfter2000ms) {
    activate();
    advance(1499);
    EXPECT_EQ(mainWindowRequests, 0);
    EXPECT_TRUE(SplashTimerOn);

    advance(1);
    EXPECT_EQ(mainWindowRequests, 1);
    EXPECT_FALSE(SplashTimerOn);

    advance(499);
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->SplashTicks, 19);

    advance(1);
    EXPECT_FALSE(splash) << "the splash unloads at 2.0 s";
    advance(5000);
    EXPECT_EQ(mainWindowRequests, 1);
}

// Before activation the timer does not count, even over 3000 ms; the timeline starts from
// activation.
TEST_F(Splash, CountsOnlyOnceActivated) {
    advance(3000);
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->SplashTicks, 0);
    EXPECT_EQ(mainWindowRequests, 0);

    activate();
    advance(1500);
    EXPECT_EQ(mainWindowRequests, 1);
}

// The main window is brought up from the event loop, after the tick is over: its load may
// hold a message box open while the splash ticks on and goes away.
TEST_F(Splash, BringsUpTheMainWindowAfterTheTickIsOver) {
    // The tick only queues the request; it arrives when settle delivers posted calls.
    activate();
    clock.advance(1500);
    EXPECT_EQ(mainWindowRequests, 0);
    settle();
    EXPECT_EQ(mainWindowRequests, 1);
}

// After 1600 ms the main window has been requested, so a click closes the splash without a second
// request.
TEST_F(Splash, ClickAfterTheMainWindowCameUpClosesOnlyTheSplash) {
    activate();
    advance(1600);
    QTest::mouseClick(splash.data(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(splash);
    EXPECT_EQ(mainWindowRequests, 1);
}

// Anywhere on the picture counts, the copyright frame and its caption included.
class SplashClickedEarly : public SplashFixture,
                           public ::testing::WithParamInterface<const char*> {};

// When the parameter names the splash itself, the splash is the target; otherwise the named child
// is found.
TEST_P(SplashClickedEarly, ClosesAtOnceAndTheMainWindowNeverComes) {
    activate();
    advance(1000);
    auto* target = QString::fromLatin1(GetParam()) == splash->objectName()
                       ? static_cast<QWidget*>(splash.data())
                       : splash->findChild<QWidget*>(QString::fromLatin1(GetParam()));
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton);
    settle();
    EXPECT_FALSE(splash);
    advance(5000);
    EXPECT_EQ(mainWindowRequests, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, SplashClickedEarly,
                         ::testing::Values("frmSplash", "Frame1", "Label1"),
                         [](const auto& info) { return std::string(info.param); });

// Activating the splash again does not restart its timer, so it stays until it is clicked.
TEST_F(Splash, ActivatedAgainAfterTheMainWindowCameUpStaysUntilClicked) {
    activate();
    advance(1500);
    activate();
    EXPECT_FALSE(splash->Timer1->enabled());

    advance(5000);
    ASSERT_TRUE(splash);
    EXPECT_EQ(mainWindowRequests, 1);

    QTest::mouseClick(splash.data(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(splash);
}

TEST_F(Splash, ShowsTheProductLineAndTheMakersAddress) {
    EXPECT_EQ(splash->Label1->text(), QStringLiteral("ZARVEL 温度变送模块调试软件 ORVANTA V1.0"));
    EXPECT_EQ(splash->labURL->text(), QStringLiteral("www.orvanta.example"));
    EXPECT_EQ(splash->Frame1->title(), QStringLiteral("版权信息"));
}

TEST_F(Splash, IsABorderless801By712WindowKeptOutOfTheTaskBar) {
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(splash->windowType(), Qt::Tool);
    EXPECT_EQ(splash->size(), QSize(801, 712));
}

// The colour follows the mouse: blue over the link and black over the frame.
TEST_F(Splash, LinkTurnsBlueUnderTheMouseAndBlackAgainOverTheFrame) {
    hover(splash->labURL);
    EXPECT_EQ(linkColour(*splash), QColor(0x00, 0x00, 0xFF));
    hover(splash->Frame1);
    EXPECT_EQ(linkColour(*splash), QColor(0x00, 0x00, 0x00));
    hover(splash->labURL);
    EXPECT_EQ(linkColour(*splash), QColor(0x00, 0x00, 0xFF));
}

// The click is recorded as the http address of the link's text. The timeline goes on, reaching 500
// + 1000 = 1500 ms and the request.
TEST_F(Splash, ClickOnTheLinkOpensTheMakersPageAndKeepsTheSplash) {
    activate();
    advance(500);
    QTest::mouseClick(splash->labURL, Qt::LeftButton);
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("http://www.orvanta.example")));

    ASSERT_TRUE(splash);
    advance(1000);
    EXPECT_EQ(mainWindowRequests, 1) << "the timeline goes on";
}

}  // namespace
}  // namespace zarvel::testing
