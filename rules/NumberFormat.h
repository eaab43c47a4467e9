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

// The transfer figures of the window and of k7load, one rule for both. A
// number and its unit, and "N von M Bytes", are joined by a space that does
// not break (FigureSpace), so that a box or a line that wraps never parts a
// number from what it counts.
inline const QString FigureSpace = QStringLiteral("\u00A0");

// Bytes counted, of a whole amount: "12048 von 30719 Bytes"; "30719 Bytes"
// for total < 0.
QString FormatByteCount(qint64 bytes, qint64 total);

// A transfer's time: whole milliseconds under a second ("532 ms"), else
// seconds with one decimal ("32,1 s").
QString FormatTransferTime(double seconds, const QString& decimalSeparator);

// A transfer's rate in whole bytes per second ("957 Bytes/s"); empty for a
// time under MinRateSeconds, which the clock and the event loop measure too
// coarsely for a rate to mean anything.
constexpr double MinRateSeconds = 0.1;
QString FormatTransferRate(qint64 bytes, double seconds);

// What a transfer has done so far, for the user: "30719 Bytes in 32,1 s
// (957 Bytes/s)", or with the whole amount, "12048 von 30719 Bytes in ...";
// "590 Bytes in 12 ms" when the time is too short for a rate.
// total < 0: no whole amount.
QString FormatTransferFigures(qint64 bytes, qint64 total, double seconds, const QString& decimalSeparator);
