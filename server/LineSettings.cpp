#include "server/LineSettings.h"

namespace {

constexpr int MaxBaud = 10'000'000;
constexpr int MaxMilliseconds = 600'000;
constexpr int MaxBlockNumber = 1'000'000;

// Decimal digits only: no sign, no blanks, no other base. high stays far
// below the largest int, so the sum cannot overflow before it is judged.
bool ReadNumber(const QString& value, int low, int high, int& out)
{
    if (value.isEmpty())
        return false;
    int number = 0;
    for (const QChar digit : value) {
        if (digit < QLatin1Char('0') || digit > QLatin1Char('9'))
            return false;
        number = number * 10 + (digit.unicode() - '0');
        if (number > high)
            return false;
    }
    if (number < low)
        return false;
    out = number;
    return true;
}

} // namespace

bool ApplyLineSetting(TLineSettings& settings, const QString& key, const QString& value)
{
    TLineSettings changed = settings;
    bool ok = false;
    if (key == QLatin1String("type")) {
        const QByteArray type = value.toLatin1();
        ok = type.size() == 3 && value == QString::fromLatin1(type);
        changed.DeviceType = type;
    } else if (key == QLatin1String("baud")) {
        ok = ReadNumber(value, 0, MaxBaud, changed.Baud);
    } else if (key == QLatin1String("delay")) {
        ok = ReadNumber(value, 0, MaxMilliseconds, changed.ReplyDelayMs);
    } else if (key == QLatin1String("timeout")) {
        ok = ReadNumber(value, 1, MaxMilliseconds, changed.ReplyTimeoutMs);
    } else if (key == QLatin1String("refuse")) {
        ok = ReadNumber(value, 0, MaxBlockNumber, changed.RefuseBlock);
    } else if (key == QLatin1String("drop")) {
        ok = ReadNumber(value, 0, MaxBlockNumber, changed.DropReplyToBlock);
    } else if (key == QLatin1String("shortid")) {
        int flag = 0;
        ok = ReadNumber(value, 0, 1, flag);
        changed.ShortIdentification = flag == 1;
    }
    if (ok)
        settings = changed;
    return ok;
}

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
    return std::chrono::nanoseconds(qint64(bytes) * 10 * 1'000'000'000LL / baud);
}
