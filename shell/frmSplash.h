#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Event.h"

class QGroupBox;
class QLabel;
class QUrl;

namespace zarvel {

class Timer;

// What the splash window is given: its 100 ms timer, the way to bring up the main window and the
// way to open a web address. The program passes a Qt timer, the main window's start-up and
// the desktop's browser; tests pass simulated time and recorders.
struct SplashEnvironment {
    std::unique_ptr<Timer> timer;
    std::function<void()> showMainWindow;
    std::function<void(const QUrl&)> openUrl;
};

// The window that opens the program: a picture, the product line and the maker's web address.
// Once active it counts 100 ms ticks: at 1.5 s it brings up the main window, at 2.0 s it closes
// itself. A click closes it at once; a click on the address opens the maker's page.
//
// Borderless and a tool window, so that it stays out of the task bar while it can still become
// the active window, which is what starts its timer. It ends the program when it closes as the
// last window (a click before the main window exists).
class frmSplash : public QWidget {
    Q_OBJECT

public:
    explicit frmSplash(SplashEnvironment environment, QWidget* parent = nullptr);
    ~frmSplash() override;

    // Ticks of Timer1 counted so far.
    std::int32_t SplashTicks = 0;

    std::unique_ptr<Timer> Timer1;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* labURL = nullptr;

    void Form_Load();
    void Form_Activate();
    void Form_Click();
    void Timer1_Timer();
    void Frame1_MouseMove();
    void labURL_MouseMove();
    void labURL_Click();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildControls();
    void setLinkColour(const QColor& colour);
    void Unload();

    SplashEnvironment env_;
    QImage picture_;
    Subscription timerSubscription_;
};

}  // namespace zarvel
