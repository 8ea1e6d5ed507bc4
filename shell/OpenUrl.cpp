#include "shell/OpenUrl.h"

#include <QDesktopServices>
#include <QUrl>

namespace zarvel {

// Qt hands the address to the desktop portal or to xdg-open as a single argument of its own,
// never through a shell, so nothing in the address can change what is run.
bool OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace zarvel
