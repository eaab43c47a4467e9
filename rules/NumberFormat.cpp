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

QString FormatTransferTime(double seconds, const QString& decimalSeparator)
{
    const qint64 milliseconds = qRound64(seconds * 1000);
    if (milliseconds < 1000)
        return QStringLiteral("%1 ms").arg(milliseconds);
    QString time = QString::asprintf("%.1f", seconds);
    time.replace(QLatin1Char('.'), decimalSeparator);
    return time + QStringLiteral(" s");
}

QString FormatTransferRate(qint64 bytes, double seconds)
{
    if (!(seconds >= MinRateSeconds))
        return {};
    return QStringLiteral("%1 Bytes/s").arg(qRound64(double(bytes) / seconds));
}

QString FormatTransferFigures(qint64 bytes, qint64 total, double seconds, const QString& decimalSeparator)
{
    QString text = QString::number(bytes);
    if (total >= 0)
        text += QStringLiteral(" von ") + QString::number(total);
    text += QStringLiteral(" Bytes in ") + FormatTransferTime(seconds, decimalSeparator);
    if (const QString rate = FormatTransferRate(bytes, seconds); !rate.isEmpty())
        text += QStringLiteral(" (") + rate + QLatin1Char(')');
    return text;
}
