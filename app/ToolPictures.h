#pragma once

#include <QIcon>
#include <QList>
#include <QStringList>
#include <QPixmap>

class QPalette;

// The ten 16 x 16 pictures of the tool bar: even indexes are the pictures
// (0 open folder, 2 play, 4 tools, 6 stop, 8 prohibition sign), each odd index
// the grey copy of the one before it. Strokes and the button frames take the
// palette's button colours, so the pictures read on light and dark tool bars.
QList<QPixmap> MakeToolPictures(const QPalette& palette);

// The picture of the button that opens the last file again: a circling
// arrow, in the palette's button text colour.
QPixmap MakeReloadPicture(const QPalette& palette);

// A tool button's picture: the desktop's icon theme's, by the first of the
// names (freedesktop icon naming) that the theme has, else the drawn one.
// Without a theme of the desktop's own (none, or only the fallback
// "hicolor"), the drawn one.
QIcon ToolIcon(const QStringList& themeNames, const QPixmap& drawn);
