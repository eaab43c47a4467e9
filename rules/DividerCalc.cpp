/*
 * Converts a receive frequency into synthesizer dividers and dividers back into frequencies. Both
 * directions replace A = 0 by 64 with N one lower, which leaves the total as it was.
 */
#include "rules/DividerCalc.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr long double RxToTx = 10.0L;
constexpr long double RxToOscillator = 45.0L;
constexpr long double OscillatorToTx = 35.0L;
constexpr long double StepsPerMHz = 80.0L;
constexpr long double MHzPerStep = 0.0125L;
constexpr std::int32_t Prescaler = 64;

// Keeps the low 32 bits; going through unsigned avoids signed overflow.
std::int32_t Wrapped(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

} // namespace

std::optional<TRxDividers> DividersFromRx(long double rx)
{
    // A frequency beyond the range of double gives a total far beyond 32 bits.
    if (!(std::fabs(rx) <= DBL_MAX))
        return std::nullopt;
    // Finite here, as the negated test above turns away NaN as well.
    const long double held = static_cast<double>(rx);

    // nearbyintl rounds in the current mode, to nearest with ties to even.
    const long double total = std::nearbyint((held - RxToOscillator) * StepsPerMHz);
    if (!(total >= INT32_MIN && total <= INT32_MAX))
        return std::nullopt;

    TRxDividers result;
    result.Tx = held - RxToTx;
    result.Oscillator = held - RxToOscillator;
    result.Total = static_cast<std::int32_t>(total);
    // For 150 MHz the total is 105 * 80 = 8400, so N = 131 and A = 16. Division truncates toward
    // zero, which gives A the sign of a negative total.
    result.N = result.Total / Prescaler;
    result.A = result.Total - Prescaler * result.N;
    // For 149.8 MHz the total 8384 divides evenly: 131 and 0 become 130 and 64.
    if (result.A == 0) {
        result.A = Prescaler;
        result.N -= 1;
    }
    return result;
}

TDividerFrequencies FrequenciesFromDividers(std::int32_t n, std::int32_t a)
{
    TDividerFrequencies result;
    result.A = a;
    result.N = n;
    if (a == 0) {
        result.DividersRewritten = true;
        result.A = Prescaler;
        result.N = Wrapped(std::int64_t(n) - 1);
    }
    result.Total = Wrapped(std::int64_t(result.N) * Prescaler + result.A);
    // Rounded to double before the offsets are added, so Tx and Rx both start from the stored
    // oscillator value.
    result.Oscillator = static_cast<double>(result.Total * MHzPerStep);
    result.Tx = result.Oscillator + OscillatorToTx;
    result.Rx = result.Oscillator + RxToOscillator;
    return result;
}
