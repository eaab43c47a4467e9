// The window's number output: "%8.4f" with the locale's decimal separator and
// the whole-number widths; the transfer figures of the window and of k7load.

#include "rules/NumberFormat.h"

#include <QTest>

namespace {

// An expected figure, written with "_" where the space that does not break
// belongs: between a number and its unit, and inside "N von M".
QString Figure(QString text)
{
    // The replacement edits the by-value copy in place, so the caller's text stays as it was.
    // Plain blanks are left alone: "590_Bytes in 11_ms" may still break around "in", but not
    // between 590 and Bytes.
    return text.replace(QLatin1Char('_'), QChar(0x00A0));
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data", so a pair has to
// be renamed together. The column names must match the QFETCH variables in name and type.
class TestNumberFormat : public QObject {
    Q_OBJECT
private slots:
    // The eight characters of the width count sign, digits and separator together, so -5 gets one
    // leading blank and 0 gets two.
    void fixed4_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::newRow("width filled") << 420.0 << "," << "420,0000";
        QTest::newRow("point separator") << 420.0 << "." << "420.0000";
        QTest::newRow("zero") << 0.0 << "," << "  0,0000";
        QTest::newRow("negative") << -5.0 << "," << " -5,0000";
        // 35.03125 is 35 + 1/32 and therefore exact in binary, which makes the fifth decimal a
        // true tie. Rounding half to even would give 35,0312; the expected 35,0313 rules that out.
        QTest::newRow("tie away from zero") << 35.03125 << "," << " 35,0313";
        QTest::newRow("negative tie away from zero") << -35.03125 << "," << "-35,0313";
        QTest::newRow("small tie") << 0.03125 << "." << "  0.0313";
        // Times 10000 this is 312.49999999, so it has to go down to 312. Rounding that adds a
        // small tolerance first would wrongly reach 313.
        QTest::newRow("below a tie") << 0.031249999999 << "," << "  0,0312";
        QTest::newRow("binary value just below 384.8") << 384.8 << "," << "384,8000";
        // The width is a minimum: these 13 characters come out whole, neither cut nor replaced.
        QTest::newRow("wider than 8") << 26843590.5875 << "," << "26843590,5875";
        QTest::newRow("no grouping") << 1234567.0 << "," << "1234567,0000";
        // The result has nine characters, because the padding counts the separator as one: "
        // 1.5000" fills the eight, and the longer separator then takes the place of the point.
        QTest::newRow("two-character separator") << 1.5 << "::" << "  1::5000";
    }
    void fixed4()
    {
        QFETCH(double, value);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(FormatFixed4(value, separator), text);
    }

    void integer_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        QTest::newRow("total") << 30800 << 6 << " 30800";
        QTest::newRow("total zero") << 0 << 6 << "     0";
        QTest::newRow("negative total") << -400 << 6 << "  -400";
        QTest::newRow("N") << 481 << 4 << " 481";
        QTest::newRow("N minus one") << -1 << 4 << "  -1";
        QTest::newRow("A 64") << 64 << 3 << " 64";
        QTest::newRow("A negative") << -16 << 3 << "-16";
        // The cast keeps the cell an int, as the column demands. The value has no positive
        // counterpart in int, so formatting must not simply negate it; its 11 characters exceed
        // the width of 6 and stay whole.
        QTest::newRow("wider than its width") << int(INT32_MIN) << 6 << "-2147483648";
    }
    void integer()
    {
        QFETCH(int, value);
        QFETCH(int, width);
        QFETCH(QString, text);
        QCOMPARE(FormatInteger(value, width), text);
    }

    // A transfer's time: milliseconds under a second, seconds above.
    void transferTime_data()
    {
        // The unit depends on the rounded milliseconds, not on the raw seconds; the rows around
        // one second pin that down.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing yet") << 0.0 << "," << "0_ms";
        QTest::newRow("below a millisecond rounds down") << 0.0004 << "," << "0_ms";
        QTest::newRow("half a millisecond rounds up") << 0.0005 << "," << "1_ms";
        QTest::newRow("a fast upload") << 0.0107 << "," << "11_ms";
        QTest::newRow("just under a second") << 0.9994 << "," << "999_ms";
        // 999.6 ms rounds to 1000, which switches to seconds with one decimal. Choosing the unit
        // before rounding would print "1000 ms" here, while 0.9994 stays at 999 ms.
        QTest::newRow("rounds to a second: seconds") << 0.9996 << "," << "1,0_s";
        QTest::newRow("a second") << 1.0 << "," << "1,0_s";
        QTest::newRow("point separator") << 32.14 << "." << "32.1_s";
        QTest::newRow("half a minute") << 32.1 << "," << "32,1_s";
    }
    void transferTime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(FormatTransferTime(seconds, separator), Figure(text));
    }

    // Bytes, time and rate of a transfer, as the upload shows them.
    void transferFigures_data()
    {
        QTest::addColumn<qint64>("bytes");
        // A total of -1 leaves out the "von" part; a total of 0 or more would be a real figure.
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        // 30719 / 32.1 is 956.98, shown as 957. The numbers are wrapped in qint64 because Qt Test
        // checks a cell's type against its column and does not convert an int.
        QTest::newRow("whole upload at 9600 baud") << qint64(30719) << qint64(-1) << 32.1 << ","
                                                   << "30719_Bytes in 32,1_s (957_Bytes/s)";
        // The rate comes from the bytes moved so far, not from the total: 12048 / 12.6 is 956.19,
        // shown as 956.
        QTest::newRow("part of the whole") << qint64(12048) << qint64(30719) << 12.6 << ","
                                           << "12048_von_30719_Bytes in 12,6_s (956_Bytes/s)";
        QTest::newRow("under a second in milliseconds") << qint64(600) << qint64(-1) << 0.25 << "."
                                                        << "600_Bytes in 250_ms (2400_Bytes/s)";
        QTest::newRow("too short for a rate") << qint64(590) << qint64(-1) << 0.0107 << ","
                                              << "590_Bytes in 11_ms";
        // The limit for a rate is tested on the unrounded time. 0.0999 s prints as 100 ms just
        // like the next row's 0.1 s, yet only the latter gets a rate.
        QTest::newRow("just too short for a rate") << qint64(590) << qint64(-1) << 0.0999 << ","
                                                   << "590_Bytes in 100_ms";
        QTest::newRow("shortest time with a rate") << qint64(590) << qint64(-1) << 0.1 << ","
                                                   << "590_Bytes in 100_ms (5900_Bytes/s)";
        QTest::newRow("rate rounds half up") << qint64(5) << qint64(-1) << 2.0 << "," << "5_Bytes in 2,0_s (3_Bytes/s)";
        QTest::newRow("rate rounds down") << qint64(7) << qint64(-1) << 3.0 << "," << "7_Bytes in 3,0_s (2_Bytes/s)";
        // With zero seconds the rate is left out, so nothing is divided by zero.
        QTest::newRow("no time, no rate") << qint64(0) << qint64(30719) << 0.0 << ","
                                          << "0_von_30719_Bytes in 0_ms";
        QTest::newRow("nothing yet") << qint64(0) << qint64(30719) << 1.0 << ","
                                     << "0_von_30719_Bytes in 1,0_s (0_Bytes/s)";
    }
    void transferFigures()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, total);
        QFETCH(double, seconds);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(FormatTransferFigures(bytes, total, seconds, separator), Figure(text));
    }
};

// Formatting needs no application object and no event loop, so none is created.
QTEST_APPLESS_MAIN(TestNumberFormat)
#include "tst_NumberFormat.moc"
