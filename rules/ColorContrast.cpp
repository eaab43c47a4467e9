/*
 * Turns colours into luminances, two luminances into a ratio, and chooses a text colour by that
 * ratio.
 */
#include "rules/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace {

// Undoes the sRGB curve: a straight line near black, a power above it; 0 gives 0 and 255 gives 1.
double Linear(std::uint32_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

constexpr std::uint32_t Black = 0x000000;
constexpr std::uint32_t White = 0xFFFFFF;

} // namespace

double RelativeLuminance(std::uint32_t rgb)
{
    return 0.2126 * Linear((rgb >> 16) & 0xFF) + 0.7152 * Linear((rgb >> 8) & 0xFF) + 0.0722 * Linear(rgb & 0xFF);
}

double ContrastRatio(std::uint32_t a, std::uint32_t b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::uint32_t ReadableTextOn(std::uint32_t background, std::uint32_t preferred)
{
    if (ContrastRatio(background, preferred) >= MinTextContrast)
        return preferred;
    // On 0x808080 (luminance about 0.216) black reaches about 5.3 and white about 3.9, so black
    // wins.
    return ContrastRatio(background, Black) >= ContrastRatio(background, White) ? Black : White;
}
