#pragma once

#include <QMessageBox>
#include <QString>

namespace zarvel {

// A modal message box with an OK button only, captioned with the application's title, as every
// box of the requests and replies is; returns when the user has closed it.
void ShowConsoleMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon);

}  // namespace zarvel
