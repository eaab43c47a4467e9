/*
 * Paints the tool bar's 16 x 16 pictures with QPainter and picks between a drawn picture and the
 * desktop theme's icon. Each painter in the unnamed namespace starts from a transparent pixmap;
 * MakeToolPictures runs them and pairs each result with a greyed copy. Strokes taken from the
 * palette are fixed at painting time, so a changed palette shows only after the pictures are made
 * again. ToolIcon takes a finished picture as the fallback.
 */
#include "app/ToolPictures.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPainterPath>

namespace {

QPixmap Blank()
{
    // A new QPixmap holds undefined pixels, so it must be filled before anything is painted on it.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap OpenFolder()
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xE8, 0xC0, 0x30));
    p.drawPolygon(QPolygonF({{1.5, 3.5}, {6.5, 3.5}, {7.5, 5}, {13.5, 5}, {13.5, 13.5}, {1.5, 13.5}}));
    p.setBrush(QColor(0xFF, 0xE0, 0x60));
    p.drawPolygon(QPolygonF({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}}));
    return pixmap;
}

void ButtonFrame(QPainter& p, const QPalette& palette)
{
    p.setPen(palette.color(QPalette::Light));
    p.drawLine(1, 1, 14, 1);
    p.drawLine(1, 1, 1, 14);
    p.setPen(palette.color(QPalette::Dark));
    // Starts at 2, so the corners (14, 1) and (1, 14) keep the light colour.
    p.drawLine(14, 2, 14, 14);
    p.drawLine(2, 14, 14, 14);
}

QPixmap Play(const QPalette& palette)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    // Drawn before antialiasing is switched on, which keeps the one-pixel lines sharp.
    ButtonFrame(p, palette);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.color(QPalette::ButtonText));
    p.drawPolygon(QPolygonF({{5.0, 4.0}, {12.0, 8.0}, {5.0, 12.0}}));
    return pixmap;
}

QPixmap Stop(const QPalette& palette)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    ButtonFrame(p, palette);
    p.fillRect(QRect(5, 5, 6, 6), palette.color(QPalette::ButtonText));
    return pixmap;
}

QPixmap Tools(const QPalette& palette)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Screwdriver: yellow handle, grey blade, lower left to upper right.
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1.5));
    p.drawLine(QPointF(7, 9), QPointF(13.5, 2.5));
    p.setPen(QPen(QColor(0xE0, 0xB0, 0x00), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.5, 13.5), QPointF(6, 10));
    // Hammer: brown shaft, a head in the stroke colour, upper left to lower right.
    p.setPen(QPen(QColor(0x90, 0x5A, 0x20), 2));
    p.drawLine(QPointF(4, 4), QPointF(12, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(palette.color(QPalette::ButtonText));
    p.save();
    p.translate(4, 4);
    // The shaft runs 8 across and 9 down, about 48 degrees, so -42 sets the head square across it.
    // The origin was moved to the shaft's upper end; without the restore the wrench would be drawn
    // turned as well.
    p.rotate(-42);
    p.drawRect(QRectF(-4, -1.75, 8, 3.5));
    p.restore();
    // Wrench: a jaw at the bottom right.
    p.setPen(QPen(palette.color(QPalette::ButtonText), 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: from the top
    // through left and bottom to the right, leaving the upper right quarter open.
    p.drawArc(QRectF(10, 10, 5, 5), 90 * 16, 270 * 16);
    return pixmap;
}

QPixmap Prohibition()
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xD0, 0x10, 0x10), 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(7, 4, 2, 6));
    p.drawRect(QRectF(7, 11, 2, 2));
    return pixmap;
}

QPixmap Grey(const QPixmap& pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // Squeezes the grey into 96 to 223: black gives 96, white 127 + 96 = 223. Alpha is
            // kept, so the transparent ground stays transparent.
            const int g = qGray(c) / 2 + 96;
            image.setPixel(x, y, qRgba(g, g, g, qAlpha(c)));
        }
    return QPixmap::fromImage(image);
}

} // namespace

QList<QPixmap> MakeToolPictures(const QPalette& palette)
{
    QList<QPixmap> list;
    // The order fixes the indexes: picture n stands at 2n, its grey copy at 2n + 1, so Stop is at
    // 6 and 7.
    for (const QPixmap& picture : {OpenFolder(), Play(palette), Tools(palette), Stop(palette), Prohibition()}) {
        list.append(picture);
        list.append(Grey(picture));
    }
    return list;
}

QPixmap MakeReloadPicture(const QPalette& palette)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::ButtonText);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::FlatCap));
    // Three quarters of a circle, open at the top right, its head there.
    p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF({{9.0, 0.5}, {14.5, 3.5}, {9.5, 7.5}}));
    return pixmap;
}

QIcon ToolIcon(const QStringList& themeNames, const QPixmap& drawn)
{
    // "hicolor" is the fallback every theme inherits and holds programs'
    // icons, not actions; it is the name Qt gives when the desktop has no
    // theme of its own. Searching its several hundred folders would only cost
    // time at start.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        return QIcon(drawn);
    // The first name the theme has wins, so the order of themeNames is the order of preference.
    for (const QString& name : themeNames)
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    return QIcon(drawn);
}
