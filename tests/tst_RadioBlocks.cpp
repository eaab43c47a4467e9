// The blocks sent to the radio on channel 3.

#include "rules/RadioBlocks.h"

#include <QTest>

// Compares the exact bytes of two block builders and checks that numbers a block cannot carry are
// turned down. Power is 0x11 and one value byte, refused with an empty result; frequency is 0x04
// and the total in two bytes, low byte first, refused with an exception.
class TestRadioBlocks : public QObject {
    Q_OBJECT
private slots:
    void powerBlock_data()
    {
        QTest::addColumn<int>("power");
        QTest::addColumn<QByteArray>("block");
        // The length is given because the block holds a zero byte, at which a plain C string would
        // end.
        QTest::newRow("lowest") << 0 << QByteArray("\x11\x00", 2);
        QTest::newRow("seven") << 7 << QByteArray("\x11\x07", 2);
        QTest::newRow("highest") << 255 << QByteArray("\x11\xFF", 2);
    }
    void powerBlock()
    {
        QFETCH(int, power);
        QFETCH(QByteArray, block);
        const auto built = PowerBlock(power);
        QVERIFY(built);
        QCOMPARE(*built, block);
    }

    void powerBlockRefuses_data()
    {
        QTest::addColumn<int>("power");
        QTest::newRow("one above") << 256;
        QTest::newRow("one below") << -1;
        // Cut to eight bits this would be 7, a valid power, so the range must be checked on the
        // whole int.
        QTest::newRow("far above") << 0x10000 + 7;
    }
    void powerBlockRefuses()
    {
        QFETCH(int, power);
        QVERIFY(!PowerBlock(power));
    }

    void frequencyBlock_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QByteArray>("block");
        // 30800 is 0x7850, so 0x50 goes out before 0x78.
        QTest::newRow("430 MHz, low byte first") << 30800 << QByteArray("\x04\x50\x78", 3);
        QTest::newRow("design caption 0") << 0 << QByteArray("\x04\x00\x00", 3);
        QTest::newRow("one step up") << 30801 << QByteArray("\x04\x51\x78", 3);
        QTest::newRow("highest") << 65535 << QByteArray("\x04\xFF\xFF", 3);
        QTest::newRow("high byte only") << 256 << QByteArray("\x04\x00\x01", 3);
    }
    void frequencyBlock()
    {
        QFETCH(int, total);
        QFETCH(QByteArray, block);
        QCOMPARE(FrequencyBlock(total), block);
    }

    void frequencyBlockRefuses_data()
    {
        QTest::addColumn<int>("total");
        QTest::newRow("1000 MHz") << 76400;
        QTest::newRow("one above 16 bits") << 65536;
        QTest::newRow("40 MHz") << -400;
        // Cut to 16 bits, -1 would pass for the highest total, 65535.
        QTest::newRow("minus one") << -1;
    }
    void frequencyBlockRefuses()
    {
        QFETCH(int, total);
        try {
            FrequencyBlock(total);
            // Reached only when nothing was thrown; an exception of another kind is not caught
            // here either.
            QFAIL("no error raised");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Der Gesamtteiler %1 liegt außerhalb des Bereichs 0 bis 65535 und wird nicht gesendet")
                         .arg(total));
        }
    }
};

QTEST_APPLESS_MAIN(TestRadioBlocks)
#include "tst_RadioBlocks.moc"
