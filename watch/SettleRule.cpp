/*
 * Decides from its arguments alone, keeping no clock or state.
 */
#include "watch/SettleRule.h"

#include <algorithm>

TSettleStep NextSettleStep(const TFileLook& taken, const TFileLook& seen, qint64 seenForMs, int settleMs)
{
    if (seen == taken)
        return {TSettleStep::Rest, 0};
    // Negative times count as 0, so left never exceeds settleMs and fits an int.
    const qint64 left = qint64(std::max(settleMs, 0)) - std::max<qint64>(seenForMs, 0);
    if (left > 0)
        return {TSettleStep::Wait, int(left)};
    return {TSettleStep::Take, 0};
}
