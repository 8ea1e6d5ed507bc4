/*
 * Shows each console message in its own modal box, titled with the application's title text.
 */
#include "console/ConsoleMessages.h"

#include "console/AppInfo.h"

namespace zarvel {

void ShowConsoleMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QString::fromUtf8(app::kTitle), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace zarvel
