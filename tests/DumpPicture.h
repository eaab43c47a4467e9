#pragma once

// Pictures of a dump's lines and reading them back cell by cell, for the dump
// tests.

#include "dump/DataDump.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

// The viewport painted afresh into an image. Pixels the paint leaves alone
// stay magenta.
inline QImage RenderViewport(TDataDump* dump)
{
    QImage image(dump->viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    dump->viewport()->render(&image);
    return image;
}

// What the viewport shows on the (offscreen) screen now: moved pixels and
// partial repaints included. The dump must be shown.
inline QImage ScreenOfViewport(TDataDump* dump)
{
    QWidget* viewport = dump->viewport();
    const QPoint at = viewport->mapTo(viewport->window(), QPoint(0, 0));
    QWindow* window = viewport->window()->windowHandle();
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), viewport->width(), viewport->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Whether any pixel of area differs from colour.
[[nodiscard]] inline bool HasInk(const QImage& image, const QRect& area, const QColor& colour)
{
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) != colour)
                return true;
    return false;
}

// Whether some pixel of area has exactly colour.
[[nodiscard]] inline bool HasColour(const QImage& image, const QRect& area, const QColor& colour)
{
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

// Checks the text of a dump picture cell by cell against the same text drawn
// character by character in the dump's font with QPainter::drawText, the
// ordinary text path. Bold glyphs may reach a pixel into the next cell, so
// the expected text is drawn whole, each character at its cell.
class TCellReader {
public:
    TCellReader(const TDataDump* dump, const QImage& picture)
        : Picture(picture)
        , Font(dump->DrawingFont())
        , Width(dump->CharWidth)
        , Height(dump->LineHeight)
        , Ascent(QFontMetrics(dump->DrawingFont()).ascent())
    {
    }

    // The expected text with "?" in each cell of dump line i, from x on, whose
    // pixels differ from it drawn in ink on paper.
    QString Seen(int x, int line, const QString& expected, const QColor& ink, const QColor& paper) const
    {
        const int count = int(expected.size());
        QImage strip((count + 1) * Width, Height, QImage::Format_RGB32);
        strip.fill(paper);
        QPainter painter(&strip);
        painter.setFont(Font);
        painter.setPen(ink);
        for (int i = 0; i < count; ++i)
            painter.drawText(QPoint(i * Width, Ascent), QString(expected[i]));
        painter.end();

        QString seen = expected;
        for (int i = 0; i < count; ++i)
            if (Picture.copy(x + i * Width, line * Height, Width, Height) != strip.copy(i * Width, 0, Width, Height))
                seen[i] = QLatin1Char('?');
        return seen;
    }

private:
    QImage Picture;
    QFont Font;
    int Width;
    int Height;
    int Ascent;
};

// Fails the test unless the cells from x on dump line i show text.
#define COMPARE_CELLS(reader, x, line, text, ink, paper) \
    QCOMPARE((reader).Seen((x), (line), (text), (ink), (paper)), QString(text))
