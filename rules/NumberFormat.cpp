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
