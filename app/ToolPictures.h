#pragma once

#include <QList>
#include <QPixmap>

class QPalette;

// The ten 16 x 16 pictures of the tool bar: even indexes are the pictures
// (0 open folder, 2 play, 4 tools, 6 stop, 8 prohibition sign), each odd index
// the grey copy of the one before it. Strokes and the button frames take the
// palette's button colours, so the pictures read on light and dark tool bars.
QList<QPixmap> MakeToolPictures(const QPalette& palette);
