// The file watch: its settle rule as a table, and the watch itself against
// real files written as builds write them, each change reported once, when
// it has settled, and the troubles of a watched file told.

#include "BuildWriters.h"
#include "TestSupport.h"

#include "watch/FileWatch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include <sys/stat.h>

// Makes TFileLook usable as a test column and inside a QVariant: the settle table fetches it with
// QFETCH, and the looks the watch reports are taken out of the signal spy's arguments with
// value<TFileLook>(). The macro has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(TFileLook)
Q_DECLARE_METATYPE(TSettleStep)

namespace {

// Longer than the default, so that a machine under load, which stretches a
// writer's 100 ms between pieces, does not split one build in two.
constexpr int SettleMs = 400;
// An upper bound for things that must happen. A wait with it ends as soon as the signal comes, so
// its length costs time in a failing run alone. The waits for something that must not happen use 3
// * SettleMs instead and run their full 1200 ms.
constexpr int WaitMs = 20000;

// A change time of 0 means "the same as the modification time": FileLook(600, 1000) has both at
// 1000, while FileLook(600, 1000, 1100) is a file whose content time is old but whose entry
// changed later, as after a rename over it.
TFileLook FileLook(qint64 size, qint64 modified, qint64 changed = 0)
{
    TFileLook look;
    look.Kind = TFileLook::File;
    look.Size = size;
    look.ModifiedMs = modified;
    look.ChangedMs = changed == 0 ? modified : changed;
    look.Readable = true;
    return look;
}

// An image unlike ProgramImage's of the same size.
QByteArray OtherImage(int size)
{
    QByteArray bytes = ProgramImage(size);
    // The first six bytes stay as ProgramImage made them; from index 6 on each byte is computed
    // from its index. At i = 20, 20 * 13 = 260, its low byte is 4, and the byte becomes 0xFF - 4 =
    // 0xFB.
    for (int i = 6; i < size; ++i)
        bytes[i] = char(0xFF - (i * 13 & 0xFF));
    return bytes;
}

} // namespace

// The class has no members, so no test depends on another or on their order. A test that touches
// the disk makes its own temporary folder and its own watch, and both are gone when it returns.
class TestFileWatch : public QObject {
    Q_OBJECT
private slots:
    void settleRule_data()
    {
        // The two looks come first: the one last taken and the one seen now. seenForMs is how long
        // the look seen now has stayed the same. An expected wait is the settle time less that,
        // for example 200 - 150 = 50.
        QTest::addColumn<TFileLook>("taken");
        QTest::addColumn<TFileLook>("seen");
        QTest::addColumn<qint64>("seenForMs");
        QTest::addColumn<int>("settleMs");
        QTest::addColumn<TSettleStep>("step");

        const TFileLook file = FileLook(600, 1000);
        // The looks from here on each depart from the first one in a chosen way: in size, in time,
        // in the change time alone, in readability or in kind. A row that expects Wait or Take
        // thus shows that this difference counts as a change.
        const TFileLook grown = FileLook(1200, 1000);
        const TFileLook rewritten = FileLook(600, 1100);
        const TFileLook renamedOver = FileLook(600, 1000, 1100);
        TFileLook unreadable = file;
        unreadable.Readable = false;
        TFileLook folder;
        folder.Kind = TFileLook::Folder;
        // A default-made look stands for a path with nothing there, and two of them count as
        // equal, which the row that rests on "nothing there" relies on.
        const TFileLook missing;

        QTest::newRow("unchanged: rest") << file << file << qint64(0) << 200 << TSettleStep{TSettleStep::Rest, 0};
        // Sameness decides before time does: 90000 ms is far beyond the settle time of 200, yet a
        // look equal to the one taken gives Rest and not Take.
        QTest::newRow("unchanged long since: rest") << file << file << qint64(90000) << 200
                                                    << TSettleStep{TSettleStep::Rest, 0};
        QTest::newRow("grown just now: wait the settle time") << file << grown << qint64(0) << 200
                                                              << TSettleStep{TSettleStep::Wait, 200};
        QTest::newRow("grown 150 ms ago: wait the rest") << file << grown << qint64(150) << 200
                                                         << TSettleStep{TSettleStep::Wait, 50};
        QTest::newRow("grown 199 ms ago: wait 1 ms") << file << grown << qint64(199) << 200
                                                     << TSettleStep{TSettleStep::Wait, 1};
        // The limit itself belongs to Take: at 199 of 200 ms there is still 1 ms to wait, at 200
        // there is none. A timer started with the wait returned therefore finds the look settled
        // when it fires on time.
        QTest::newRow("same for the settle time: take") << file << grown << qint64(200) << 200
                                                        << TSettleStep{TSettleStep::Take, 0};
        QTest::newRow("same for longer: take") << file << grown << qint64(5000) << 200
                                               << TSettleStep{TSettleStep::Take, 0};
        QTest::newRow("same size, written again: wait") << file << rewritten << qint64(10) << 200
                                                        << TSettleStep{TSettleStep::Wait, 190};
        // Size and modification time are the same in both looks; the change time, 1000 against
        // 1100, is the sole difference. A comparison without it would give Rest here and miss a
        // build that keeps its old time stamp.
        QTest::newRow("renamed over, same size and time: take") << file << renamedOver << qint64(200) << 200
                                                                << TSettleStep{TSettleStep::Take, 0};
        QTest::newRow("vanished and settled: take") << file << missing << qint64(300) << 200
                                                    << TSettleStep{TSettleStep::Take, 0};
        QTest::newRow("nothing there, before or now: rest") << missing << missing << qint64(0) << 200
                                                    << TSettleStep{TSettleStep::Rest, 0};
        QTest::newRow("a folder in its place: take") << file << folder << qint64(200) << 200
                                                     << TSettleStep{TSettleStep::Take, 0};
        QTest::newRow("no longer readable: wait") << file << unreadable << qint64(0) << 200
                                                  << TSettleStep{TSettleStep::Wait, 200};
        QTest::newRow("settle time 0: take at once") << file << grown << qint64(0) << 0
                                                     << TSettleStep{TSettleStep::Take, 0};
        // Without a lower bound on the time seen, -50 would give a wait of 200 + 50 = 250 ms, and
        // a clock set back by an hour a wait of more than an hour. Counted as 0, the wait is at
        // most the settle time.
        QTest::newRow("a clock gone back counts as just now") << file << grown << qint64(-50) << 200
                                                              << TSettleStep{TSettleStep::Wait, 200};
    }
    void settleRule()
    {
        QFETCH(TFileLook, taken);
        QFETCH(TFileLook, seen);
        QFETCH(qint64, seenForMs);
        QFETCH(int, settleMs);
        QFETCH(TSettleStep, step);
        // The rule gets the elapsed time as an argument and reads neither clock nor disk, so the
        // table can test exact milliseconds without sleeping.
        const TSettleStep got = NextSettleStep(taken, seen, seenForMs, settleMs);
        QCOMPARE(int(got.Action), int(step.Action));
        QCOMPARE(got.WaitMs, step.WaitMs);
    }

    // Each way a build lands is one change, reported once the file is
    // complete; then no timer runs until the next change.
    void oneChangePerBuild_data()
    {
        QTest::addColumn<TBuildWriter>("writer");
        QTest::addColumn<int>("size");
        // The whole write takes longer than SettleMs, but each pause of 100 ms is well below the
        // 400 ms, so the settling starts over with each piece and the half-written file is not
        // reported.
        QTest::newRow("written in place, 10 pieces 100 ms apart") << TBuildWriter::InPieces << 3000;
        QTest::newRow("temporary name renamed over") << TBuildWriter::RenamedOver << 3000;
        QTest::newRow("deleted and made again") << TBuildWriter::MadeAgain << 3000;
        // The size has to be the 600 bytes the file starts with, since a touch leaves the content
        // alone and the test compares the reported size with this column.
        QTest::newRow("touched without change") << TBuildWriter::Touched << 600;
    }
    void oneChangePerBuild()
    {
        QFETCH(TBuildWriter, writer);
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString path = WriteTestFile(dir.path(), QStringLiteral("program.sk7"), ProgramImage(600));
        // Built an hour ago: a touch now is a change of its time.
        {
            QFile built(path);
            // ReadWrite keeps the content, where WriteOnly alone would empty the file. The file
            // must be open for setFileTime to work.
            QVERIFY(built.open(QIODevice::ReadWrite));
            QVERIFY(built.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        TFileWatch watch;
        watch.SetSettleMs(SettleMs);
        QString error;
        // The look handed over is what later looks are compared with. It is taken after the time
        // stamp was set back, so that setting it back is not itself seen as a change.
        QVERIFY2(watch.Watch(path, LookAt(path), &error), qPrintable(error));
        QSignalSpy changes(&watch, &TFileWatch::Changed);
        QSignalSpy gone(&watch, &TFileWatch::FolderGone);
        QVERIFY(!watch.Settling());

        const QByteArray build = OtherImage(size);
        QVERIFY(WriteBuild(writer, path, build));
        // wait() runs the event loop, which the watch needs to notice and settle anything, and it
        // succeeds only for a signal emitted after the call.
        QVERIFY(changes.wait(WaitMs));
        const TFileLook look = changes.first().first().value<TFileLook>();
        QCOMPARE(look.Kind, TFileLook::File);
        QVERIFY(look.Readable);
        // Complete when reported: the size of the whole build.
        QCOMPARE(look.Size, qint64(size));
        // The look reported equals one taken afresh, times included, so a caller may keep it as
        // the state of the file it is about to read.
        QCOMPARE(look, LookAt(path));
        // Three settle times are enough for a second report of the same build to show up. This
        // wait is meant to run out.
        QVERIFY(!changes.wait(3 * SettleMs));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(gone.count(), 0);
        QVERIFY(!watch.Settling());

        // The watch follows the file that is there now, whichever way it came.
        QVERIFY(WriteBuild(TBuildWriter::InPieces, path, ProgramImage(900)));
        // The total is compared here, not a new signal awaited, so a report that arrived while the
        // build was being written counts as well. 900 bytes is a size no earlier build of this
        // test had.
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, WaitMs);
        QCOMPARE(changes.last().first().value<TFileLook>().Size, qint64(900));
    }

    // What goes wrong with a watched file is reported as what is there now,
    // once; the watch goes on and sees the file when it is back.
    void troublesAreReportedOnce_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("readable");
        QTest::newRow("vanished") << "vanished" << int(TFileLook::Missing) << false;
        QTest::newRow("replaced by a folder") << "folder" << int(TFileLook::Folder) << false;
        QTest::newRow("replaced by a pipe") << "pipe" << int(TFileLook::Other) << false;
        // The kind is still File in this case, so Readable is what tells the trouble.
        QTest::newRow("no read permission") << "unreadable" << int(TFileLook::File) << false;
    }
    void troublesAreReportedOnce()
    {
        QFETCH(QString, trouble);
        QFETCH(int, kind);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        const QString path = WriteTestFile(dir.path(), QStringLiteral("program.sk7"), ProgramImage(600));
        TFileWatch watch;
        watch.SetSettleMs(SettleMs);
        QString error;
        QVERIFY2(watch.Watch(path, LookAt(path), &error), qPrintable(error));
        QSignalSpy changes(&watch, &TFileWatch::Changed);

        // A root test reads as nobody while the file is looked at.
        std::optional<TReadsAsNobody> asNobody;
        if (trouble == QLatin1String("unreadable")) {
            UnreadableTestFile(dir.path(), QStringLiteral("program.sk7"));
            // Held in an optional so that it can begin here, in one case of four, and be ended by
            // hand. It has to be in force until the report has come, because the watch looks at
            // the file from inside the event loop.
            asNobody.emplace();
        } else {
            // The name must be free first: mkdir and mkfifo both fail on one that exists. The
            // replacement follows at once, well within the settle time, so the short absence is
            // not reported as a change of its own.
            QVERIFY(QFile::remove(path));
            if (trouble == QLatin1String("folder"))
                QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("program.sk7")));
            else if (trouble == QLatin1String("pipe"))
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        QVERIFY(changes.wait(WaitMs));
        // Ended before the next build is written, which needs the test's own rights again. In the
        // other cases the optional is empty and this does nothing.
        asNobody.reset();
        const TFileLook look = changes.first().first().value<TFileLook>();
        QCOMPARE(int(look.Kind), kind);
        QCOMPARE(look.Readable, readable);
        QVERIFY(!changes.wait(3 * SettleMs));
        QCOMPARE(changes.count(), 1);
        QVERIFY(!watch.Settling());

        // The next build is seen.
        if (trouble == QLatin1String("folder"))
            QVERIFY(QDir(path).removeRecursively());
        else
            QFile::remove(path);
        // The removal of a plain path above goes unchecked, since after "vanished" there is
        // nothing left to remove.
        QVERIFY(WriteBuild(TBuildWriter::RenamedOver, path, ProgramImage(700)));
        // At least two and not exactly two: clearing the trouble away may settle and be reported
        // before the new build is. What counts is that the last report is the build of 700 bytes.
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 2 && changes.last().first().value<TFileLook>().Size == 700, WaitMs);
        QCOMPARE(changes.last().first().value<TFileLook>().Kind, TFileLook::File);
    }

    // Other files of the folder come and go (a build's object files): the
    // watched file's watch says nothing and settles nothing.
    void otherFilesOfTheFolderAreNoChange()
    {
        QTemporaryDir dir;
        const QString path = WriteTestFile(dir.path(), QStringLiteral("program.sk7"), ProgramImage(600));
        TFileWatch watch;
        watch.SetSettleMs(SettleMs);
        QString error;
        QVERIFY2(watch.Watch(path, LookAt(path), &error), qPrintable(error));
        QSignalSpy changes(&watch, &TFileWatch::Changed);
        const QString other = dir.filePath(QStringLiteral("program.o"));
        // The neighbour shares folder and base name with the watched file, so a watch that went by
        // either of them would report it. Its writing in pieces also outlasts the settle time.
        QVERIFY(WriteBuild(TBuildWriter::InPieces, other, ProgramImage(2000)));
        QVERIFY(WriteBuild(TBuildWriter::RenamedOver, other, ProgramImage(3000)));
        QVERIFY(QFile::remove(other));
        QVERIFY(!changes.wait(3 * SettleMs));
        // Being told of activity in the folder must not leave the watch waiting: the watched file
        // looks the same as before, so nothing is left to settle.
        QVERIFY(!watch.Settling());
    }

    // A change between the caller's read and the start of the watch is not
    // lost: the look taken with the read is what the watch compares with.
    void changeBeforeTheWatchBegan()
    {
        QTemporaryDir dir;
        const QString path = WriteTestFile(dir.path(), QStringLiteral("program.sk7"), ProgramImage(600));
        const TFileLook read = LookAt(path);
        QVERIFY(WriteBuild(TBuildWriter::RenamedOver, path, ProgramImage(800)));
        TFileWatch watch;
        watch.SetSettleMs(SettleMs);
        // Connected before Watch is called, because the difference already exists by then and a
        // report could follow at once.
        QSignalSpy changes(&watch, &TFileWatch::Changed);
        QString error;
        QVERIFY2(watch.Watch(path, read, &error), qPrintable(error));
        // Nothing is written after Watch. The report can come only from comparing the look of 600
        // bytes passed in with the 800 bytes now on the disk.
        QVERIFY(changes.wait(WaitMs));
        QCOMPARE(changes.first().first().value<TFileLook>().Size, qint64(800));
    }

    // The folder removed: the watch says so once and has ended.
    void removedFolderEndsTheWatch()
    {
        QTemporaryDir dir;
        // A folder of its own inside the temporary one, so that it can be removed and made again
        // while the temporary folder stays.
        const QString folder = dir.filePath(QStringLiteral("build"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = WriteTestFile(folder, QStringLiteral("program.sk7"), ProgramImage(600));
        TFileWatch watch;
        watch.SetSettleMs(SettleMs);
        QString error;
        QVERIFY2(watch.Watch(path, LookAt(path), &error), qPrintable(error));
        QSignalSpy changes(&watch, &TFileWatch::Changed);
        QSignalSpy gone(&watch, &TFileWatch::FolderGone);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(gone.wait(WaitMs));
        // The signal carries the folder's absolute path, not the watched file's.
        QCOMPARE(gone.first().first().toString(), QFileInfo(folder).absoluteFilePath());
        QCOMPARE(WatchedFolderGoneText(folder), QStringLiteral("Der Ordner \"%1\" ist entfernt worden").arg(folder));
        QVERIFY(QDir().mkpath(folder));
        // Folder and file come back under the same names with a new size, which a watch still
        // running would report. The caller has to call Watch again to go on.
        WriteTestFile(folder, QStringLiteral("program.sk7"), ProgramImage(700));
        QVERIFY(!gone.wait(3 * SettleMs));
        QCOMPARE(gone.count(), 1);
        // The file vanished along with its folder, yet no change is reported for it: the one
        // signal about the folder covers both.
        QCOMPARE(changes.count(), 0);
        QVERIFY(watch.Path().isEmpty());
        QVERIFY(!watch.Settling());
    }

    void folderThatDoesNotExist()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nowhere/program.sk7"));
        TFileWatch watch;
        QString error;
        // Watch refuses at once and gives its reason in the error text. The text names the missing
        // folder, not the file asked for.
        QVERIFY(!watch.Watch(path, LookAt(path), &error));
        QCOMPARE(error, QStringLiteral("Den Ordner \"%1\" gibt es nicht").arg(dir.filePath(QStringLiteral("nowhere"))));
    }

    // A file that is not there yet is watched for: its first build is a change.
    void fileMadeLater()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("program.sk7"));
        TFileWatch watch;
        watch.SetSettleMs(SettleMs);
        QSignalSpy changes(&watch, &TFileWatch::Changed);
        QString error;
        // Watching needs the folder but not the file: the look handed over is that of an absent
        // file, and the first build differs from it.
        QVERIFY2(watch.Watch(path, LookAt(path), &error), qPrintable(error));
        QVERIFY(!watch.Settling());
        QVERIFY(WriteBuild(TBuildWriter::InPieces, path, ProgramImage(1000)));
        QVERIFY(changes.wait(WaitMs));
        QCOMPARE(changes.first().first().value<TFileLook>().Size, qint64(1000));
        // The file's appearing and its growth to 1000 bytes are one change; the first piece alone
        // must not have been reported separately.
        QVERIFY(!changes.wait(3 * SettleMs));
    }
};

// The guiless main makes a QCoreApplication, which has the event loop that the watch and the spies
// need and runs without a display.
QTEST_GUILESS_MAIN(TestFileWatch)
#include "tst_FileWatch.moc"
