// The divider arithmetic in both directions, with its results written as the
// window writes them.

#include "rules/DividerCalc.h"
#include "rules/NumberFormat.h"
#include "rules/NumberRead.h"

#include <QTest>
#include <cstdint>

// Runs the divider arithmetic from a receive frequency to the dividers and back, comparing most
// frequencies as text with four decimals. Each table function feeds the test of the same name, and
// a closing loop sends totals through both directions in turn. The rows fix the relations:
// oscillator = Rx - 45, Tx = Rx - 10, total = oscillator / 0.0125 = N * 64 + A, with A 0 written
// as 64 and N one lower. QTest columns pass through the meta-type system, so long double has to be
// declared before it can be one.
Q_DECLARE_METATYPE(long double)

class TestDividerCalc : public QObject {
    Q_OBJECT
private slots:
    void fromRx_data()
    {
        QTest::addColumn<double>("rx");
        QTest::addColumn<QString>("tx");
        QTest::addColumn<QString>("oscillator");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("n");
        // 430 - 45 = 385 and 385 / 0.0125 = 30800 steps; 30800 = 481 * 64 + 16 gives N 481 and A
        // 16.
        QTest::newRow("430") << 430.0 << "420,0000" << "385,0000" << 30800 << 16 << 481;
        QTest::newRow("430,0125 one step up") << 430.0125 << "420,0125" << "385,0125" << 30801 << 17 << 481;
        QTest::newRow("45: total 0, A 64, N -1") << 45.0 << " 35,0000" << "  0,0000" << 0 << 64 << -1;
        // The total is -5 / 0.0125 = -400. The division truncates, so N is -6 and A keeps the
        // sign, -16, instead of -7 and 48.
        QTest::newRow("40: toward zero") << 40.0 << " 30,0000" << " -5,0000" << -400 << -16 << -6;
        // 0.03125 is 1/32, which a double holds exactly, so both ties are real: 2.5 steps go to 2,
        // while 35.03125 is written as 35,0313.
        QTest::newRow("2.5 steps to even 2, TX tie away from zero") << 45.03125 << " 35,0313" << "  0,0313" << 2 << 2 << 0;
        QTest::newRow("7.5 steps to even 8") << 45.09375 << " 35,0938" << "  0,0938" << 8 << 8 << 0;
        QTest::newRow("12.5 steps to even 12") << 45.15625 << " 35,1563" << "  0,1563" << 12 << 12 << 0;
        QTest::newRow("-2.5 steps to even -2") << 44.96875 << " 34,9688" << " -0,0313" << -2 << -2 << 0;
        QTest::newRow("one step: A 1") << 45.0125 << " 35,0125" << "  0,0125" << 1 << 1 << 0;
        QTest::newRow("64 steps: A 64 with N 0") << 45.8 << " 35,8000" << "  0,8000" << 64 << 64 << 0;
        QTest::newRow("largest total") << 26843590.5875 << "26843580,5875" << "26843545,5875"
                                       << 2147483647 << 63 << 33554431;
        // INT32_MIN is -33554432 * 64 with no remainder, so A becomes 64 and N drops to -33554433.
        // A streamed value must have its column's type, hence the cast to int.
        QTest::newRow("smallest total, A 0 becomes 64") << -26843500.6 << "-26843510,6000" << "-26843545,6000"
                                                        << int(INT32_MIN) << 64 << -33554433;
    }
    void fromRx()
    {
        QFETCH(double, rx);
        QFETCH(QString, tx);
        QFETCH(QString, oscillator);
        QFETCH(int, total);
        QFETCH(int, a);
        QFETCH(int, n);
        const auto result = DividersFromRx(rx);
        // A refused frequency gives a result that tests false; QVERIFY then leaves the function
        // before the result is dereferenced.
        QVERIFY(result);
        QCOMPARE(FormatFixed4(double(result->Tx), QStringLiteral(",")), tx);
        QCOMPARE(FormatFixed4(double(result->Oscillator), QStringLiteral(",")), oscillator);
        QCOMPARE(result->Total, total);
        QCOMPARE(result->A, a);
        QCOMPARE(result->N, n);
    }

    void fromRxRefusesTotalsBeyond32Bits_data()
    {
        QTest::addColumn<long double>("rx");
        // 26843545.6 / 0.0125 = 2147483648, one more than a signed 32-bit total can hold.
        QTest::newRow("one above the largest total") << 26843590.6L;
        QTest::newRow("one below the smallest total") << -26843500.6125L;
        QTest::newRow("eight nines") << 99999999.0L;
        QTest::newRow("beyond double") << 1e400L;
        QTest::newRow("beyond double, negative") << -1e400L;
        QTest::newRow("largest long double") << 1.18e4932L;
    }
    void fromRxRefusesTotalsBeyond32Bits()
    {
        QFETCH(long double, rx);
        QVERIFY(!DividersFromRx(rx));
    }

    void fromRxHoldsTheFrequencyAsDouble()
    {
        // 430.0125 as read in long double is not the double 430.0125; the
        // arithmetic must start from the double.
        const long double read = 430.0125L;
        // Guards the premise: where long double is no wider than double the two are equal, and the
        // check on Tx below would prove nothing.
        QVERIFY(read != static_cast<long double>(static_cast<double>(read)));
        const auto result = DividersFromRx(read);
        QVERIFY(result);
        QVERIFY(result->Tx == static_cast<long double>(430.0125) - 10.0L);
    }

    void fromDividers_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("a");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<int>("newA");
        QTest::addColumn<int>("newN");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("oscillator");
        QTest::addColumn<QString>("tx");
        QTest::addColumn<QString>("rx");
        // With A 0 the total is unchanged by the rewrite: 481 * 64 + 0 = 480 * 64 + 64 = 30784.
        QTest::newRow("A 0 becomes 64, N one lower") << 481 << 0 << true << 64 << 480 << 30784
                                                   << "384,8000" << "419,8000" << "429,8000";
        QTest::newRow("481 and 16") << 481 << 16 << false << 16 << 481 << 30800 << "385,0000" << "420,0000" << "430,0000";
        QTest::newRow("A above 64 used as typed") << 481 << 100 << false << 100 << 481 << 30884
                                                 << "386,0500" << "421,0500" << "431,0500";
        QTest::newRow("negative A and N") << -6 << -16 << false << -16 << -6 << -400 << " -5,0000" << " 30,0000" << " 40,0000";
        QTest::newRow("both 0") << 0 << 0 << true << 64 << -1 << 0 << "  0,0000" << " 35,0000" << " 45,0000";
        // INT32_MIN - 1 wraps to 2147483647, and 2147483647 * 64 + 64 = 2^37, whose low 32 bits
        // are 0.
        QTest::newRow("N one lower wraps") << int(INT32_MIN) << 0 << true << 64 << 2147483647 << 0
                                          << "  0,0000" << " 35,0000" << " 45,0000";
        QTest::newRow("total wraps to smallest") << 33554432 << 0 << true << 64 << 33554431 << int(INT32_MIN)
                                                << "-26843545,6000" << "-26843510,6000" << "-26843500,6000";
        // 2147483647 * 64 keeps -64 in its low 32 bits; adding A 1 gives -63 steps, or -0.7875.
        QTest::newRow("product wraps") << 2147483647 << 1 << false << 1 << 2147483647 << -63
                                       << " -0,7875" << " 34,2125" << " 44,2125";
    }
    void fromDividers()
    {
        QFETCH(int, n);
        QFETCH(int, a);
        QFETCH(bool, rewritten);
        QFETCH(int, newA);
        QFETCH(int, newN);
        QFETCH(int, total);
        QFETCH(QString, oscillator);
        QFETCH(QString, tx);
        QFETCH(QString, rx);
        const TDividerFrequencies result = FrequenciesFromDividers(n, a);
        QCOMPARE(result.DividersRewritten, rewritten);
        QCOMPARE(result.A, newA);
        QCOMPARE(result.N, newN);
        QCOMPARE(result.Total, total);
        QCOMPARE(FormatFixed4(result.Oscillator, QStringLiteral(",")), oscillator);
        QCOMPARE(FormatFixed4(double(result.Tx), QStringLiteral(",")), tx);
        QCOMPARE(FormatFixed4(double(result.Rx), QStringLiteral(",")), rx);
    }

    void roundTripsEveryTotalOfTheFrequencyBlock()
    {
        // Every total the telephone can be tuned to comes back unchanged when
        // its receive frequency, as the window writes it, is read again.
        for (std::int32_t total = -70000; total <= 70000; ++total) {
            // Quotient and remainder both truncate toward zero, so n * 64 + a is the total for
            // negative values too. Multiples of 64 arrive with A 0 and so take the rewriting path.
            const TDividerFrequencies there = FrequenciesFromDividers(total / 64, total % 64);
            const auto back = DividersFromRx(ReadFloat(FormatFixed4(double(there.Rx), QStringLiteral(",")), QStringLiteral(",")));
            QVERIFY(back);
            // The comparison is written out so that a failure names the total that broke.
            if (back->Total != total)
                QFAIL(qPrintable(QStringLiteral("total %1 came back as %2").arg(total).arg(back->Total)));
        }
    }
};

// No application object is created, since these tests need neither an event loop nor widgets.
QTEST_APPLESS_MAIN(TestDividerCalc)
#include "tst_DividerCalc.moc"
