#include "shell/frmSplash.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include "assets/SplashPicture.h"
#include "console/AppInfo.h"
#include "console/SongFont.h"
#include "console/Twips.h"
#include "platform/Timer.h"
#include "shell/Module1.h"

namespace zarvel {

namespace {

constexpr int kTickMs = 100;
constexpr int kTickShowMainWindow = 15;
constexpr int kTickUnload = 20;
constexpr double kCaptionPointSize = 9;

const QColor kLinkHighlight(0x00, 0x00, 0xFF);
const QColor kLinkNormal(0x00, 0x00, 0x00);

bool isLeftPress(const QEvent* event) {
    return event->type() == QEvent::MouseButtonPress &&
           static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
}

}  // namespace

frmSplash::frmSplash(SplashEnvironment environment, QWidget* parent)
    : QWidget(parent), Timer1(std::move(environment.timer)), env_(std::move(environment)) {
    buildControls();
    Timer1->setInterval(kTickMs);
    Timer1->setEnabled(false);
    timerSubscription_ = Timer1->addListener([this] { Timer1_Timer(); });
    Form_Load();
}

frmSplash::~frmSplash() = default;

void frmSplash::buildControls() {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QString::fromUtf8(app::kTitle));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Qt lets only normal windows and dialogs end the program; the splash must too, so that a
    // click on it before the main window exists ends the program.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFixedSize(px(12015), px(10680));
    setFont(songFont(kCaptionPointSize));
    picture_ = drawSplashPicture(size());

    Frame1 = new QGroupBox(QStringLiteral("版权信息"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(px(0), px(9630), px(12030), px(1005));
    Frame1->setMouseTracking(true);
    Frame1->installEventFilter(this);

    Label1 = new QLabel(Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(px(135), px(270), px(7260), px(285));
    Label1->setFont(songFont(kCaptionPointSize));

    labURL = new QLabel(QString::fromLatin1(app::kMakerWebAddress), Frame1);
    labURL->setObjectName(QStringLiteral("labURL"));
    labURL->setFont(songFont(kCaptionPointSize));
    labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labURL->move(px(5190), px(540));
    labURL->adjustSize();
    labURL->setMouseTracking(true);
    labURL->installEventFilter(this);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void frmSplash::Form_Load() {
    Label1->setText(QStringLiteral("ZARVEL 温度变送模块调试软件 ORVANTA") + ' ' +
                    QString::fromLatin1(app::kVersion));
}

void frmSplash::Form_Activate() { Timer1->setEnabled(SplashTimerOn); }

void frmSplash::Form_Click() {
    Timer1->setEnabled(false);
    Unload();
}

void frmSplash::Timer1_Timer() {
    SplashTicks += 1;
    if (SplashTicks == kTickShowMainWindow) {
        SplashTimerOn = false;
        // Without waiting: the main window's load may hold a message box open, and the splash
        // goes on ticking and may be gone before it returns, so this tick must be over first.
        QMetaObject::invokeMethod(QCoreApplication::instance(), env_.showMainWindow,
                                  Qt::QueuedConnection);
    }
    if (SplashTicks == kTickUnload) {
        Timer1->setEnabled(false);
        SplashTicks = 0;
        Unload();
    }
}

void frmSplash::Frame1_MouseMove() { setLinkColour(kLinkNormal); }

void frmSplash::labURL_MouseMove() { setLinkColour(kLinkHighlight); }

void frmSplash::labURL_Click() {
    // The shown address with the scheme the browser needs; whether the desktop could open it
    // is not looked at.
    env_.openUrl(QUrl(QStringLiteral("http://") + labURL->text()));
}

void frmSplash::setLinkColour(const QColor& colour) {
    QPalette palette = labURL->palette();
    palette.setColor(QPalette::WindowText, colour);
    labURL->setPalette(palette);
}

void frmSplash::Unload() {
    close();
    deleteLater();
}

bool frmSplash::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) Form_Activate();
    return QWidget::event(event);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == labURL) {
        if (event->type() == QEvent::MouseMove) {
            labURL_MouseMove();
            return true;  // the frame underneath must not see it, or it would undo the highlight
        }
        if (isLeftPress(event)) {
            labURL_Click();
            return true;  // the link's click is not a click on the window
        }
    } else if (watched == Frame1) {
        if (event->type() == QEvent::MouseMove) Frame1_MouseMove();
        if (isLeftPress(event)) {
            Form_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmSplash::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Form_Click();
}

void frmSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(rect(), picture_);
}

}  // namespace zarvel
