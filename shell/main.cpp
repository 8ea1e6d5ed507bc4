// The start-up routine: the application, then the splash window, which brings up the main window.
#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "console/AppInfo.h"
#include "console/frmMain.h"
#include "platform/QtTimer.h"
#include "platform/RoutingSerialLibrary.h"
#include "platform/TickSource.h"
#include "shell/Module1.h"
#include "shell/OpenUrl.h"
#include "shell/frmSplash.h"

int main(int argc, char** argv) {
    using namespace zarvel;

    QApplication application(argc, argv);
    const QString name = QString::fromLatin1(app::kExecutableName);
    QApplication::setApplicationName(name);
    QApplication::setOrganizationName(QString());
    // The desktop matches the program's windows to its menu entry, zarvel-console.desktop.
    QGuiApplication::setDesktopFileName(name);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zarvel-console.png")));
    QApplication::setQuitOnLastWindowClosed(true);

    // These outlive the main window, which is released before them. A COM number reaches a local
    // device, or a port on a serial device server when its ports-folder entry holds an address.
    RoutingSerialLibrary serial;
    SteadyTickSource ticks;
    std::unique_ptr<QWidget> mainWindow;

    SplashEnvironment splashEnvironment;
    splashEnvironment.timer = std::make_unique<QtTimer>();
    splashEnvironment.showMainWindow = [&] {
        ShowMainWindow(mainWindow, [&] {
            return std::make_unique<frmMain>(productionEnvironment(serial, ticks));
        });
    };
    splashEnvironment.openUrl = [](const QUrl& url) { OpenUrl(url); };

    SplashTimerOn = true;
    QPointer<frmSplash> splash = new frmSplash(std::move(splashEnvironment));
    splash->show();
    // The splash's timer starts when it becomes the active window; ask for that, since a
    // display without a window manager activates nothing by itself.
    splash->activateWindow();

    const int result = QApplication::exec();
    delete splash.data();  // still there if the program was ended otherwise
    return result;
}
