#pragma once

#include <QFont>

namespace zarvel {

// The Song (宋体) typeface at the given size. Asks for it under its Windows names first and then
// under the free Ming faces, so that Chinese captions render as characters on Linux too.
QFont songFont(double pointSize, bool bold = false);

}  // namespace zarvel
