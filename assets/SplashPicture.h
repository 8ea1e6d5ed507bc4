#pragma once

#include <QImage>
#include <QSize>

namespace zarvel {

// The splash window's background picture, drawn in code: the ZARVEL module as a board with its
// serial connector and its CAN terminal block, over a dark gradient, with a light band at the
// bottom for the copyright frame. Drawn for 801 × 712 and scaled to the size asked for.
QImage drawSplashPicture(const QSize& size);

}  // namespace zarvel
