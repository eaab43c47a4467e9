#include "rules/NumberFormat.h"

QString FormatFixed4(double value, const QString& decimalSeparator)
{
    QString text = QString::asprintf("%8.4f", value);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        text.replace(point, 1, decimalSeparator);
    return text;
}

QString FormatInteger(std::int32_t value, int width)
{
    return QString::asprintf("%*d", width, static_cast<int>(value));
}

QString FormatTransferFigures(qint64 bytes, qint64 total, double seconds, const QString& decimalSeparator)
{
    QString text = QString::number(bytes);
    if (total >= 0)
        text += QStringLiteral(" von ") + QString::number(total);
    QString time = QString::asprintf("%.1f", seconds);
    time.replace(QLatin1Char('.'), decimalSeparator);
    text += QStringLiteral(" Bytes in ") + time + QStringLiteral(" s");
    if (seconds > 0)
        text += QStringLiteral(" (%1 Bytes/s)").arg(qRound64(double(bytes) / seconds));
    return text;
}
