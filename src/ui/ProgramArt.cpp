/*
 * Draws the compiled-in SVG artwork centred on a transparent pixmap at its own aspect ratio, and
 * builds the program icon from seven square sizes of it, leaving out any size that could not be
 * drawn.
 */
#include "ProgramArt.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap ProgramPicture(const QSize &size) {
    QSvgRenderer renderer{QString::fromLatin1(ProgramArtPath)};
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    const QSize art = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
    // A 2:1 artwork in a 64x64 pixmap scales to 64x32 and is placed at (0, 16), leaving equal
    // transparent bands above and below.
    const QRect target(QPoint((size.width() - art.width()) / 2, (size.height() - art.height()) / 2),
                       art);
    QPainter painter(&pixmap);
    renderer.render(&painter, target);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap = ProgramPicture(QSize(side, side));
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}
