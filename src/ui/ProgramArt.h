#pragma once
// The program's own picture (resources/n6config.svg, compiled in as :/n6config.svg): the icon
// of every window and the picture of the about window. Drawn from the SVG at the size asked,
// so it needs no image format plugin at run time.

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The resource path of the artwork.
inline constexpr char ProgramArtPath[] = ":/n6config.svg";

// The artwork at `size` (its aspect ratio kept, centred, transparent around it); a null pixmap
// when the artwork cannot be read.
QPixmap ProgramPicture(const QSize &size);

// The program icon at the usual sizes (16 to 256 pixels).
QIcon ProgramIcon();
