#include "cli/ProgressLine.h"

#include <algorithm>

namespace {

constexpr int BarWidth = 30;

} // namespace

QString FormatProgressLine(qint64 done, qint64 total, double seconds, const QLocale& locale)
{
    done = std::clamp<qint64>(done, 0, std::max<qint64>(total, 0));
    const double share = total > 0 ? double(done) / double(total) : 1.0;
    const int filled = int(share * BarWidth);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(BarWidth - filled, QLatin1Char('-'))
                 + QStringLiteral("] %1 %  %2/%3 Bytes").arg(int(share * 100), 3).arg(done).arg(total);
    if (seconds > 0)
        line += QStringLiteral("  %1 kB/s").arg(locale.toString(double(done) / 1000.0 / seconds, 'f', 1));
    return line;
}
