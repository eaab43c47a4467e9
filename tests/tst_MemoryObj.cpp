// The memory block: base address, clearing, loading raw images with the size
// question, and reading ranges by device address.

#include "TestSupport.h"

#include "memory/MemoryObj.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <stdexcept>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Exercises a memory block from its empty state through setting the base address, clearing,
// loading files and reading ranges. Qt Test runs a slot once per row of the slot with the same
// name plus "_data", and QFETCH picks up that row's values. Every test builds its own block, so
// the tests share only the files in Dir. Tests that check the change flag after a load or a clear
// reset it first, because loading and setting the base address both set it.
class TestMemoryObj : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, so files written by one test or row stay until the end,
    // and a reused name means the earlier file is still there.
    QTemporaryDir Dir;

    // Returns a block with base 0x0800 that holds size bytes of the program image. The block is
    // empty before the load, so no size question arises. Changed is still set on return.
    TMemoryObj LoadedBlock(int size)
    {
        TMemoryObj block(1, QStringLiteral("SK7-Userprogram"));
        // Must come before the load, since the end address is counted from the base: 1000 bytes
        // (0x3E8) from 0x0800 end at 0x0BE8.
        block.SetBaseAddress(0x0800);
        block.LoadBinary(WriteTestFile(Dir.path(), QStringLiteral("block%1.bin").arg(size), ProgramImage(size)));
        return block;
    }

private slots:
    void createdEmpty()
    {
        TMemoryObj block(1, QStringLiteral("SK7-Userprogram"));
        QCOMPARE(block.MemoryType, 1);
        QCOMPARE(block.Name, QStringLiteral("SK7-Userprogram"));
        QCOMPARE(block.BaseAddress, 0);
        QCOMPARE(block.EndAddress, 0);
        QCOMPARE(block.LoadedLength, 0);
        QCOMPARE(block.ViewAddress, 0);
        QCOMPARE(block.Size(), 0);
        QVERIFY(!block.Changed);
        // The name holds a superscript two, which is not ASCII, so the table entry is decoded as
        // UTF-8 before comparing.
        QCOMPARE(QString::fromUtf8(MemoryTypeNames[10]), QStringLiteral("E²Prom"));
        QCOMPARE(QString::fromUtf8(MemoryTypeNames[13]), QStringLiteral("unknown fMemory (13)"));
    }

    void setBaseAddress_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("stored");
        QTest::newRow("ordinary") << 0x0800 << 0x0800;
        QTest::newRow("largest 24-bit") << 0xFFFFFF << 0xFFFFFF;
        // One above the limit tells capping from masking: keeping only the low 24 bits would give
        // 0 here, not 0xFFFFFF.
        QTest::newRow("above 24 bits capped") << 0x1000000 << 0xFFFFFF;
        QTest::newRow("far above capped") << 0x7FFFFFFF << 0xFFFFFF;
        // Only the upper bound is enforced; a negative address is stored as it is.
        QTest::newRow("negative kept") << -5 << -5;
    }
    void setBaseAddress()
    {
        QFETCH(int, address);
        QFETCH(int, stored);
        TMemoryObj block(1, QString());
        block.SetBaseAddress(address);
        QCOMPARE(block.BaseAddress, stored);
        QVERIFY(block.Changed);
    }

    // A new block already has base 0, so the value stays the same here. The setter marks the block
    // changed on every call, without comparing old and new.
    void setSameBaseAddressStillMarksChanged()
    {
        TMemoryObj block(1, QString());
        block.SetBaseAddress(0);
        QCOMPARE(block.BaseAddress, 0);
        QVERIFY(block.Changed);
    }

    // Clearing drops the bytes and the loaded length but leaves both addresses. The end stays at
    // 0x0800 + 100 = 0x0864 although the block is now empty.
    void clearKeepsEndAddress()
    {
        TMemoryObj block = LoadedBlock(100);
        // Loading has set the flag; without this reset the last check would pass even if Clear
        // never touched it.
        block.Changed = false;
        block.ViewAddress = 0x0830;
        block.Clear();
        QCOMPARE(block.Size(), 0);
        QCOMPARE(block.EndAddress, 0x0864);
        QCOMPARE(block.LoadedLength, 0);
        QCOMPARE(block.ViewAddress, 0x0830);
        QVERIFY(block.Changed);
    }

    void loadIntoEmptyBlock()
    {
        TMemoryObj block = LoadedBlock(1000);
        QCOMPARE(block.Size(), 1000);
        QCOMPARE(block.EndAddress, 0x0BE8);
        QCOMPARE(block.LoadedLength, 1000);
        QVERIFY(block.Changed);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(block.Data.data()), block.Size()), ProgramImage(1000));
    }

    // A file of 0 bytes matches the cleared block's size, so it loads without a question. It marks
    // the block changed, yet the end address stays at 0x080A from the earlier 10 bytes.
    void loadEmptyFile()
    {
        TMemoryObj block = LoadedBlock(10);
        block.Clear();
        block.Changed = false;
        block.LoadBinary(WriteTestFile(Dir.path(), QStringLiteral("empty.bin"), QByteArray()));
        QCOMPARE(block.Size(), 0);
        QCOMPARE(block.EndAddress, 0x080A);
        QVERIFY(block.Changed);
    }

    // A file of another size than the bytes the block holds is reported, and
    // loaded only when the caller accepts it.
    void otherSize_data()
    {
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("endAddress");
        QTest::addColumn<int>("loadedLength");
        // Number of leading bytes expected to come from the new file; 0 means that nothing was
        // loaded and Changed must stay false.
        QTest::addColumn<int>("replaced");
        QTest::newRow("smaller, not accepted") << 10 << false << true << 20 << 0x0814 << 20 << 0;
        QTest::newRow("larger, not accepted") << 30 << false << true << 20 << 0x0814 << 20 << 0;
        // The 10 new bytes overwrite the front and the 10 old ones behind them remain, so size,
        // end address and loaded length do not shrink.
        QTest::newRow("smaller, accepted") << 10 << true << false << 20 << 0x0814 << 20 << 10;
        // A larger file makes the block grow: 30 bytes (0x1E) move the end from 0x0814 to 0x081E.
        QTest::newRow("larger, accepted") << 30 << true << false << 30 << 0x081E << 30 << 30;
    }
    void otherSize()
    {
        QFETCH(int, fileSize);
        QFETCH(bool, accepted);
        QFETCH(bool, reported);
        QFETCH(int, size);
        QFETCH(int, endAddress);
        QFETCH(int, loadedLength);
        QFETCH(int, replaced);

        TMemoryObj block(1, QString());
        block.SetBaseAddress(0x0800);
        QCOMPARE(block.LoadBinary(WriteTestFile(Dir.path(), QStringLiteral("twenty.bin"), QByteArray(20, 'a'))),
                 TMemoryObj::TLoadReport::Loaded);
        block.LoadedLength = 20;
        block.Changed = false;

        const TMemoryObj::TLoadReport report =
            block.LoadBinary(WriteTestFile(Dir.path(), QStringLiteral("other.bin"), QByteArray(fileSize, 'b')), accepted);
        QCOMPARE(report == TMemoryObj::TLoadReport::OtherSize, reported);
        QCOMPARE(block.Size(), size);
        QCOMPARE(block.EndAddress, endAddress);
        QCOMPARE(block.LoadedLength, loadedLength);
        QCOMPARE(block.Changed, replaced > 0);
        // Old bytes are 'a' and new ones 'b', so the position where the letters switch shows
        // exactly how far the load wrote.
        for (int i = 0; i < size; ++i)
            QCOMPARE(char(block.Data[i]), i < replaced ? 'b' : 'a');
    }

    // With equal sizes the load goes ahead although the caller has not accepted anything.
    void sameSizeReplaces()
    {
        TMemoryObj block = LoadedBlock(20);
        QCOMPARE(block.LoadBinary(WriteTestFile(Dir.path(), QStringLiteral("same.bin"), QByteArray(20, 'z'))),
                 TMemoryObj::TLoadReport::Loaded);
        QCOMPARE(block.Data, TByteArray(20, 'z'));
    }

    void otherFormatsChangeNothing_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("format 1") << 1;
        QTest::newRow("format 2") << 2;
        QTest::newRow("format 255") << 255;
    }
    void otherFormatsChangeNothing()
    {
        QFETCH(int, format);
        TMemoryObj block(1, QString());
        block.LoadFromFile(WriteTestFile(Dir.path(), QStringLiteral("f.bin"), QByteArray(5, 'x')), std::uint8_t(format));
        QCOMPARE(block.Size(), 0);
        QVERIFY(!block.Changed);
        // The same file now loads with format 0, which shows that the format number, not the file,
        // kept the block empty before.
        block.LoadFromFile(Dir.filePath(QStringLiteral("f.bin")), 0);
        QCOMPARE(block.Size(), 5);
    }

    // What cannot be read raises an error that says why, in German, and
    // leaves the block as it was. A pipe or a device is not read at all: it
    // could keep the loader waiting for ever.
    void unreadableFileRaises_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing") << Dir.filePath(QStringLiteral("missing.bin")) << "gibt es nicht";
        QTest::newRow("folder") << Dir.path() << "ist ein Ordner";
#ifdef Q_OS_UNIX
        const QString fifo = Dir.filePath(QStringLiteral("fifo.bin"));
        // mkfifo fails if the path already exists, so a leftover is removed first.
        QFile::remove(fifo);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QTest::newRow("named pipe") << fifo << "ist keine gewöhnliche Datei";
        QTest::newRow("endless device") << "/dev/zero" << "ist keine gewöhnliche Datei";
        QTest::newRow("no permission") << UnreadableTestFile(Dir.path(), QStringLiteral("locked.bin"))
                                       << "kann nicht geöffnet werden: Keine Berechtigung";
#endif
#ifdef Q_OS_LINUX
        // Opening this file succeeds, but reading starts at address 0, which is not mapped, so the
        // error comes from the read itself.
        QTest::newRow("read error") << "/proc/self/mem" << "kann nicht gelesen werden: Ein- oder Ausgabefehler";
#endif
    }
    void unreadableFileRaises()
    {
        QFETCH(QString, path);
        QFETCH(QString, cause);
        TMemoryObj block = LoadedBlock(10);
        try {
            // Declared inside the try block so that its content is destroyed during unwinding,
            // before the handler below runs. It is filled only for the locked file's row.
            std::optional<TReadsAsNobody> nobody;
            if (path.endsWith(QLatin1String("locked.bin")))
                nobody.emplace();
            block.LoadBinary(path);
            QFAIL("no error raised");
        } catch (const std::runtime_error& error) {
            // Passing both values in one arg call keeps a percent sign in the path from being
            // taken for a placeholder.
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Die Datei \"%1\" %2").arg(path, cause));
        }
        QCOMPARE(block.Size(), 10);
        QCOMPARE(block.LoadedLength, 10);
    }

    // A file yields fewer bytes than its size claims (a kernel file, a file
    // that shrinks while it is read): the block holds what was read.
    void fileShorterThanItsSize()
    {
        const QString path = QStringLiteral("/sys/devices/system/cpu/online");
        const QByteArray held = HeldIfShorterThanItsSize(path);
        // A null array, as distinct from an empty one, means there is nothing to test on this
        // system.
        if (held.isNull())
            QSKIP("no kernel file that claims more than it holds");
        TMemoryObj block(1, QString());
        block.SetBaseAddress(0x0800);
        block.LoadBinary(path);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(block.Data.data()), block.Size()), held);
        // The end follows the bytes actually read, not the claimed size: if 4 bytes arrive, it is
        // 0x0804.
        QCOMPARE(block.EndAddress, 0x0800 + int(held.size()));
        QCOMPARE(block.LoadedLength, int(held.size()));
    }

    // A file larger than the address space above the base address is refused
    // before anything is read; one that fills it exactly is loaded.
    void fileBeyondAddressSpaceRefused()
    {
        TMemoryObj block(1, QString());
        // Leaves room for 16 bytes up to 0xFFFFFF. A 17th byte would lie outside the 24-bit range.
        block.SetBaseAddress(0xFFFFF0);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            block.LoadBinary(WriteTestFile(Dir.path(), QStringLiteral("big.bin"), QByteArray(17, 'x'))));
        QCOMPARE(block.Size(), 0);
        QVERIFY(block.Changed); // from SetBaseAddress only
        block.LoadBinary(WriteTestFile(Dir.path(), QStringLiteral("fits.bin"), QByteArray(16, 'x')));
        QCOMPARE(block.Size(), 16);
        // The end address is exclusive, so a full block ends one past the largest base address and
        // is not capped as the base is.
        QCOMPARE(block.EndAddress, 0x1000000);
    }

    // Reads from a block of 10 bytes at 0x0800: what comes back, or that the
    // read raises a range error.
    void readRange_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("raises");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray image = ProgramImage(10);
        QTest::newRow("at the base") << 0x0800 << 6 << false << image.left(6);
        // Offset 8 of 10 leaves 2 bytes, so the 6 requested are cut to 2 without an error.
        QTest::newRow("cut at the end") << 0x0808 << 6 << false << image.mid(8);
        QTest::newRow("exactly at the end") << 0x080A << 6 << false << QByteArray();
        // The range 0x07FF to 0x0804 overlaps the block, but a start below the base gives nothing
        // at all, not the overlapping part.
        QTest::newRow("below the base") << 0x07FF << 6 << false << QByteArray();
        // A start below the base decides the result before the count matters, so -3 does not raise
        // here, while -1 inside the block does.
        QTest::newRow("far below, negative count") << 0x0100 << -3 << false << QByteArray();
        QTest::newRow("zero count") << 0x0802 << 0 << false << QByteArray();
        // Offset 11 is beyond the size of 10 and raises, whereas offset 10, exactly at the end,
        // gives an empty result.
        QTest::newRow("past the end") << 0x080B << 6 << true << QByteArray();
        QTest::newRow("negative count in the block") << 0x0800 << -1 << true << QByteArray();
    }
    void readRange()
    {
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(bool, raises);
        QFETCH(QByteArray, expected);
        const TMemoryObj block = LoadedBlock(10);
        if (raises) {
            QVERIFY_THROWS_EXCEPTION(std::out_of_range, block.ReadRange(address, count));
            // Rows that raise have no result to compare; their expected column is only a filler.
            return;
        }
        const TByteArray result = block.ReadRange(address, count);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(result.data()), qsizetype(result.size())), expected);
    }
};

QTEST_MAIN(TestMemoryObj)
#include "tst_MemoryObj.moc"
