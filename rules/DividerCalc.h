#pragma once

#include <cstdint>
#include <optional>

// The synthesizer of the K7's radio: the oscillator runs 45 MHz below the
// receive frequency on a 12.5 kHz raster, the transmitter 10 MHz below it, and
// the loop divider is a 64/65 prescaler with N and A counters, so that
// total = (RX - 45 MHz) * 80 = N * 64 + A. Frequencies are in MHz; sums and
// products are formed in long double from double operands.

// Everything the receive frequency gives.
struct TRxDividers {
    long double Tx = 0;
    long double Oscillator = 0;
    std::int32_t Total = 0;
    std::int32_t A = 0;
    std::int32_t N = 0;
};

// From the receive frequency to the dividers: the total is (RX - 45) * 80
// rounded half to even; A is 1 to 64 for a positive total (0 becomes 64 with N
// one lower) and carries the total's sign otherwise. Empty when the total does
// not fit in 32 bits signed.
std::optional<TRxDividers> DividersFromRx(long double rx);

// Everything the two dividers give.
struct TDividerFrequencies {
    bool DividersRewritten = false; // A was 0: it became 64 with N one lower
    std::int32_t A = 0;
    std::int32_t N = 0;
    std::int32_t Total = 0;
    double Oscillator = 0;
    long double Tx = 0;
    long double Rx = 0;
};

// From the dividers to the frequencies. A and N are used as given, in 32-bit
// arithmetic that wraps on overflow.
TDividerFrequencies FrequenciesFromDividers(std::int32_t n, std::int32_t a);
