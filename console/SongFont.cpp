#include "console/SongFont.h"

#include <QStringList>

namespace zarvel {

QFont songFont(double pointSize, bool bold) {
    QFont font;
    // The Windows face first, then fonts-arphic-uming's Ming faces, which Debian offers.
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                      QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                      QStringLiteral("AR PL UMing HK")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace zarvel
