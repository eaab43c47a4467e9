#pragma once

#include <cstdint>

// Contrast of sRGB colours as WCAG 2 measures it. Colours are 0xRRGGBB (a top
// byte, such as Qt's alpha, is ignored).

// The least contrast at which ordinary text reads.
constexpr double MinTextContrast = 4.5;

// Relative luminance, 0 for black to 1 for white.
double RelativeLuminance(std::uint32_t rgb);

// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(std::uint32_t a, std::uint32_t b);

// The preferred text colour when it reads on the background; otherwise black
// or white, whichever reads better there.
std::uint32_t ReadableTextOn(std::uint32_t background, std::uint32_t preferred);
