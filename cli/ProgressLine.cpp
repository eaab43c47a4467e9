#include "cli/ProgressLine.h"

#include "rules/NumberFormat.h"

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
                 + QStringLiteral("] %1 %  %2/%3 Bytes in ").arg(int(share * 100), 3).arg(done).arg(total)
                 + FormatTransferTime(seconds, locale.decimalPoint());
    if (const QString rate = FormatTransferRate(done, seconds); !rate.isEmpty())
        line += QStringLiteral(" (") + rate + QLatin1Char(')');
    return line;
}
