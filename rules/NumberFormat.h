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

// What a transfer has done so far, for the user: "30719 Bytes in 32,1 s
// (957 Bytes/s)", or with the whole amount, "12048 von 30719 Bytes in ...".
// The time has one decimal, the rate is whole bytes per second and left out
// when no time has passed. total < 0: no whole amount.
QString FormatTransferFigures(qint64 bytes, qint64 total, double seconds, const QString& decimalSeparator);
