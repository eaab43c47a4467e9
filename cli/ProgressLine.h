#pragma once

#include <QLocale>
#include <QString>

// One line of upload progress for a terminal: a bar, the percentage, the
// bytes so far of all, the time and the rate, with the window's rule for
// time and rate (rules/NumberFormat.h), e.g.
// "[############------------------]  40 %  12288/30719 Bytes in 12,8 s (957 Bytes/s)".
QString FormatProgressLine(qint64 done, qint64 total, double seconds, const QLocale& locale);
