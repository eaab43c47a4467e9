/*
 * Formats numbers, byte counts and transfer figures for display. FormatTransferFigures joins the
 * count, time and rate made by the other functions; FigureSpace stands between a number and its
 * unit.
 */
#include "rules/NumberFormat.h"

QString FormatFixed4(double value, const QString& decimalSeparator)
{
    // Padded on the left to 8 characters: 1.5 gives two spaces and 1.5000. Infinity and NaN have
    // no point to replace.
    QString text = QString::asprintf("%8.4f", value);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        text.replace(point, 1, decimalSeparator);
    return text;
}

QString FormatInteger(std::int32_t value, int width)
{
    // A value longer than width is written in full.
    return QString::asprintf("%*d", width, static_cast<int>(value));
}

QString FormatByteCount(qint64 bytes, qint64 total)
{
    QString text = QString::number(bytes);
    // A negative total leaves out the "von" part.
    if (total >= 0)
        text += FigureSpace + QStringLiteral("von") + FigureSpace + QString::number(total);
    return text + FigureSpace + QStringLiteral("Bytes");
}

QString FormatTransferTime(double seconds, const QString& decimalSeparator)
{
    const qint64 milliseconds = qRound64(seconds * 1000);
    // Decided on the rounded value, so 0.9996 s reads as 1.0 s and not as 1000 ms.
    if (milliseconds < 1000)
        return QString::number(milliseconds) + FigureSpace + QStringLiteral("ms");
    QString time = QString::asprintf("%.1f", seconds);
    time.replace(QLatin1Char('.'), decimalSeparator);
    return time + FigureSpace + QStringLiteral("s");
}

QString FormatTransferRate(qint64 bytes, double seconds)
{
    // Negated so that NaN, too, gives no rate.
    if (!(seconds >= MinRateSeconds))
        return {};
    return QString::number(qRound64(double(bytes) / seconds)) + FigureSpace + QStringLiteral("Bytes/s");
}

QString FormatTransferFigures(qint64 bytes, qint64 total, double seconds, const QString& decimalSeparator)
{
    QString text = FormatByteCount(bytes, total) + QStringLiteral(" in ") + FormatTransferTime(seconds, decimalSeparator);
    if (const QString rate = FormatTransferRate(bytes, seconds); !rate.isEmpty())
        text += QStringLiteral(" (") + rate + QLatin1Char(')');
    return text;
}
