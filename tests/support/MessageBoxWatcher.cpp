/*
 * Every millisecond, a visible message box that is the active modal widget is recorded with its
 * title, text, icon and buttons, then closed with Ok, so a handler waiting on it returns.
 */
#include "tests/support/MessageBoxWatcher.h"

#include <QApplication>

namespace zarvel::testing {

MessageBoxWatcher::MessageBoxWatcher() {
    poll_.setInterval(1);
    connect(&poll_, &QTimer::timeout, this, &MessageBoxWatcher::closeActiveBox);
    poll_.start();
}

void MessageBoxWatcher::closeActiveBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    seen_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    box->done(QMessageBox::Ok);
}

}  // namespace zarvel::testing
