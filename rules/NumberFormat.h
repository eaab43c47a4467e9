#pragma once

#include <QString>
#include <cstdint>

// The window's number output, printf-style with the locale's decimal
// separator. Every number the window shows goes through these two, so that all
// of them round alike: a decimal tie rounds away from zero (35.03125 gives
// "35.0313"), whatever the C library's printf would do.

// "%8.4f": fixed-point, four decimals, at least 8 characters, no grouping.
QString FormatFixed4(double value, const QString& decimalSeparator);

// "%<width>d": a decimal integer, at least width characters.
QString FormatInteger(std::int32_t value, int width);
