/*
 * Turns the line's settings from checked key and value texts into fields and back into lines, and
 * works out how long bytes take on the line.
 */
#include "server/LineSettings.h"

#include "protocol/LineKeys.h"

bool ApplyLineSetting(TLineSettings& settings, const QString& key, const QString& value)
{
    // The table of line keys decides what is valid, and settings stays untouched on a refusal.
    // Power is in that table but has no field here, so it is refused.
    const TLineKey* known = FindLineKey(key);
    int number = 0;
    if (!known || key == QLatin1String("power") || !LineValueFits(*known, value, &number))
        return false;
    if (key == QLatin1String("type"))
        settings.DeviceType = value.toLatin1();
    else if (key == QLatin1String("baud"))
        settings.Baud = number;
    else if (key == QLatin1String("delay"))
        settings.ReplyDelayMs = number;
    else if (key == QLatin1String("timeout"))
        settings.ReplyTimeoutMs = number;
    else if (key == QLatin1String("refuse"))
        settings.RefuseBlock = number;
    else if (key == QLatin1String("drop"))
        settings.DropReplyToBlock = number;
    else if (key == QLatin1String("shortid"))
        settings.ShortIdentification = number == 1;
    return true;
}

// Kept states hold these lines, and RestoreState feeds them back through ApplyLineSetting: a
// renamed key would make older files fail.
QString DescribeLineSettings(const TLineSettings& settings)
{
    // One pass over the pattern: a device type such as "4%5" stays text.
    return QStringLiteral("type=%1\nbaud=%2\ndelay=%3\ntimeout=%4\nrefuse=%5\ndrop=%6\nshortid=%7\n")
        .arg(QString::fromLatin1(settings.DeviceType), QString::number(settings.Baud),
             QString::number(settings.ReplyDelayMs), QString::number(settings.ReplyTimeoutMs),
             QString::number(settings.RefuseBlock), QString::number(settings.DropReplyToBlock),
             QString::number(settings.ShortIdentification ? 1 : 0));
}

std::chrono::nanoseconds LineTime(int baud, qsizetype bytes)
{
    if (baud <= 0 || bytes <= 0)
        return std::chrono::nanoseconds(0);
    // Counts ten bit times per byte: 96 bytes at 9600 baud take 100,000,000 ns, or 100 ms.
    // Multiplying in 64 bits before dividing keeps the precision.
    return std::chrono::nanoseconds(qint64(bytes) * 10 * 1'000'000'000LL / baud);
}
