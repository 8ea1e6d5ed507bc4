/*
 * Paints the splash picture into a QImage by running a fixed sequence of layer functions on one
 * QPainter, scaled from a fixed design canvas to the requested size. Each layer paints over the
 * ones before it, so the call order in drawSplashPicture decides what hides what: cable and trace
 * ends are laid first and then covered by the connector, chip and terminal drawn later. The
 * painter's pen, brush and font carry over from one layer to the next, so a layer that does not
 * set one of them inherits it from an earlier layer.
 */
#include "assets/SplashPicture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace zarvel {

namespace {

// The picture is laid out on this canvas; other sizes scale it.
constexpr int kCanvasWidth = 801;
// All coordinates below are in this space; drawSplashPicture maps it onto the image with one
// factor per axis, e.g. a 400 × 356 image gives about 0.5 on each.
constexpr int kCanvasHeight = 712;
// Where the copyright frame sits, so that its captions stay on a light ground.
constexpr int kBandTop = 630;

const QColor kBoardEdge(0x0f, 0x3d, 0x22);
const QColor kTrace(0x9f, 0xe0, 0xb4);
const QColor kPin(0xc9, 0xce, 0xd6);

void drawBackground(QPainter& p) {
    QLinearGradient sky(0, 0, 0, kBandTop);
    sky.setColorAt(0.0, QColor(0x0b, 0x1f, 0x3a));
    sky.setColorAt(1.0, QColor(0x1d, 0x5f, 0x7a));
    p.fillRect(0, 0, kCanvasWidth, kBandTop, sky);

    // Painted over the sky with an alpha that falls to zero at radius 330, so it brightens the
    // centre while the sky gradient still shows at the edges.
    QRadialGradient glow(QPointF(400, 355), 330);
    glow.setColorAt(0.0, QColor(0x6f, 0xc8, 0xe8, 90));
    glow.setColorAt(1.0, QColor(0x6f, 0xc8, 0xe8, 0));
    p.fillRect(0, 0, kCanvasWidth, kBandTop, glow);

    // A faint grid, like a circuit drawing behind the module.
    p.setPen(QPen(QColor(255, 255, 255, 16), 1));
    // Lines every 40 canvas pixels starting at 20, so x runs 20, 60 … 780 and y 20 … 620; both
    // stop at the band.
    for (int x = 20; x < kCanvasWidth; x += 40) p.drawLine(x, 0, x, kBandTop);
    for (int y = 20; y < kBandTop; y += 40) p.drawLine(0, y, kCanvasWidth, y);

    QLinearGradient band(0, kBandTop, 0, kCanvasHeight);
    band.setColorAt(0.0, QColor(0xf4, 0xf6, 0xf8));
    band.setColorAt(1.0, QColor(0xdc, 0xe2, 0xe8));
    p.fillRect(0, kBandTop, kCanvasWidth, kCanvasHeight - kBandTop, band);
    // The band's upper edge is marked by a 2-pixel line across the full width.
    p.setPen(QPen(QColor(0x8a, 0x96, 0xa3), 2));
    p.drawLine(0, kBandTop, kCanvasWidth, kBandTop);
}

void drawTitle(QPainter& p) {
    // Fonts are requested by family name; Qt substitutes another family when it is not installed,
    // so the exact look depends on the system.
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(64);
    title.setBold(true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(title);
    p.setPen(QColor(0xf2, 0xf7, 0xfb));
    // drawText with a point puts the text's baseline there, so 112 is the baseline, not the top of
    // the letters.
    p.drawText(QPointF(60, 112), QStringLiteral("ZARVEL"));

    QFont subtitle(QStringLiteral("DejaVu Sans"));
    subtitle.setPixelSize(20);
    subtitle.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(subtitle);
    p.setPen(QColor(0x9f, 0xd3, 0xe6));
    p.drawText(QPointF(64, 146), QStringLiteral("SERIAL  \u21c4  CAN  MODULE"));
}

// drawPath fills as well as strokes, and no brush is set here; the curves stay unfilled only
// because no earlier layer sets a brush, so moving this after drawBoard would fill them.
void drawCables(QPainter& p) {
    // The serial cable leaves the connector to the left.
    QPainterPath serial;
    serial.moveTo(112, 350);
    // Starts inside the connector shell, which drawSerialConnector paints later over this end.
    serial.cubicTo(60, 350, 70, 520, 0, 540);
    p.setPen(QPen(QColor(0x2b, 0x2f, 0x36), 16, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(serial);
    // The same path stroked twice, wide and dark then narrow and lighter, so it reads as a cable
    // with a highlight.
    p.setPen(QPen(QColor(0x55, 0x5c, 0x66), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(serial);

    // The CAN pair leaves the terminal block to the right.
    const QColor wires[] = {QColor(0xf0, 0xc4, 0x3a), QColor(0x3a, 0x8f, 0xe0)};
    for (int i = 0; i < 2; ++i) {
        QPainterPath wire;
        // y is 318 and 354, the centres of the terminal's first two screws, and x 700 is the
        // terminal block's right edge.
        const double y = 318 + i * 36;
        wire.moveTo(700, y);
        wire.cubicTo(760, y, 740, 200 + i * 14, 801, 180 + i * 14);
        p.setPen(QPen(wires[i], 7, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(wire);
    }
}

void drawBoard(QPainter& p) {
    const QRectF board(150, 210, 500, 290);
    QLinearGradient green(board.topLeft(), board.bottomRight());
    green.setColorAt(0.0, QColor(0x2e, 0x9c, 0x5a));
    green.setColorAt(1.0, QColor(0x1a, 0x66, 0x39));
    p.setPen(QPen(kBoardEdge, 4));
    p.setBrush(green);
    p.drawRoundedRect(board, 14, 14);

    p.setPen(Qt::NoPen);
    p.setBrush(kBoardEdge);
    for (const QPointF hole :
         {QPointF(172, 232), QPointF(628, 232), QPointF(172, 478), QPointF(628, 478)}) {
        p.drawEllipse(hole, 8, 8);
    }

    // Traces from both connectors to the controller.
    p.setPen(QPen(kTrace, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        // Left traces start at x 200 inside the connector shell and right ones end at 612 inside
        // the terminal block, so those later layers cover both ends; the inner ends at 340 and 460
        // meet the chip's sides.
        const double y = 318 + i * 36;
        p.drawPolyline(QPolygonF({QPointF(200, y), QPointF(260, y), QPointF(290, 330 + i * 20),
                                  QPointF(340, 330 + i * 20)}));
        p.drawPolyline(QPolygonF({QPointF(460, 330 + i * 20), QPointF(520, 330 + i * 20),
                                  QPointF(550, y), QPointF(612, y)}));
    }

    // Silkscreen.
    QFont silk(QStringLiteral("DejaVu Sans Mono"));
    silk.setPixelSize(15);
    silk.setBold(true);
    p.setFont(silk);
    p.setPen(QColor(0xf4, 0xf4, 0xec));
    p.drawText(QPointF(196, 485), QStringLiteral("ZARVEL  TM-1"));
    p.drawText(QPointF(196, 258), QStringLiteral("RS-485 / RS-232"));
    p.drawText(QPointF(538, 258), QStringLiteral("CAN BUS"));
}

void drawController(QPainter& p) {
    const QRectF chip(340, 300, 120, 110);
    p.setPen(Qt::NoPen);
    p.setBrush(kPin);
    for (int i = 0; i < 7; ++i) {
        // Seven pins 16 apart starting 12 in: x runs 352 to 448, so the last pin's right edge at
        // 455 stays within the chip's 460. Pins are drawn before the body and stick out 10 above
        // and below it.
        const double x = chip.left() + 12 + i * 16;
        p.drawRect(QRectF(x, chip.top() - 10, 7, 10));
        p.drawRect(QRectF(x, chip.bottom(), 7, 10));
    }
    p.setBrush(QColor(0x23, 0x26, 0x2b));
    p.drawRoundedRect(chip, 5, 5);
    p.setBrush(QColor(0x5a, 0x5f, 0x68));
    p.drawEllipse(QPointF(chip.left() + 14, chip.top() + 14), 5, 5);

    // A crystal, a row of resistors and the two status lamps.
    p.setBrush(QColor(0xd8, 0xdc, 0xe2));
    p.drawRoundedRect(QRectF(365, 440, 70, 24), 12, 12);
    p.setBrush(QColor(0xcf, 0xb0, 0x7a));
    for (int i = 0; i < 4; ++i) p.drawRect(QRectF(488 + i * 22, 430, 12, 30));
    p.setBrush(QColor(0xff, 0x4d, 0x4d));
    p.drawEllipse(QPointF(372, 262), 7, 7);
    p.setBrush(QColor(0x6d, 0xff, 0x8a));
    p.drawEllipse(QPointF(400, 262), 7, 7);
}

void drawSerialConnector(QPainter& p) {
    // A D-shaped shell with two rows of pins, facing left.
    const QPolygonF shell(
        {QPointF(104, 282), QPointF(204, 292), QPointF(204, 418), QPointF(104, 428)});
    p.setPen(QPen(QColor(0x5b, 0x62, 0x6d), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xb8, 0xbe, 0xc8));
    p.drawPolygon(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3b, 0x41, 0x4a));
    // Two staggered rows: five pins 26 apart from y 303 and four from 316, offset by half a pitch.
    for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(136, 303 + i * 26), 6, 6);
    for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(170, 316 + i * 26), 6, 6);
}

void drawCanTerminal(QPainter& p) {
    // A three-way screw terminal: CAN-H, CAN-L and ground.
    const QRectF block(596, 286, 104, 140);
    p.setPen(QPen(QColor(0x8a, 0x61, 0x10), 4));
    p.setBrush(QColor(0xe0, 0xa5, 0x26));
    p.drawRoundedRect(block, 6, 6);
    for (int i = 0; i < 3; ++i) {
        const QPointF screw(648, 318 + i * 36);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x6d, 0x4b, 0x08));
        p.drawEllipse(screw, 12, 12);
        // The slot is drawn in the block's own colour so the screw head looks cut.
        p.setPen(QPen(QColor(0xe0, 0xa5, 0x26), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(screw + QPointF(-7, 0), screw + QPointF(7, 0));
    }
}

}  // namespace

QImage drawSplashPicture(const QSize& size) {
    // QImage leaves its pixels uninitialised, so it is cleared before painting.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Separate factors per axis: an image with another aspect ratio stretches the picture, text
    // included.
    p.scale(double(size.width()) / kCanvasWidth, double(size.height()) / kCanvasHeight);
    drawBackground(p);
    drawTitle(p);
    drawCables(p);
    drawBoard(p);
    drawController(p);
    drawSerialConnector(p);
    drawCanTerminal(p);
    return picture;
}

}  // namespace zarvel
