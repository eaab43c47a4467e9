#pragma once

#include <QLocale>
#include <QString>

// One line of upload progress for a terminal: a bar, the percentage, the
// bytes so far of all, and the rate, e.g.
// "[############------------------]  40 %  12288/30719 Bytes  23,5 kB/s".
// The rate is left out until some time has passed.
QString FormatProgressLine(qint64 done, qint64 total, double seconds, const QLocale& locale);
