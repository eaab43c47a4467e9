// "Datei beobachten": the window follows the program file it shows. Checked,
// each new build is loaded as F5 loads it (and started after it when "Nach
// dem Laden starten" is checked); unchecked, the status line says that the
// file changed. A touch without change loads nothing, a vanished file is said
// in the status line, not in a box. The window talks to a real qbp-server,
// whose telephone's RAM shows what arrived.

#include "BuildWriters.h"
#include "LoaderLink.h"
#include "TestSupport.h"

#include "rules/ProgramImage.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int WaitMs = 30000;
// Longer than the window's 200 ms, so that a machine under load, which
// stretches a writer's 100 ms between pieces, does not split one build in two.
constexpr int SettleMs = 400;

const QString Success = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
const QString Started = QStringLiteral("Programm wurde gestartet.");
const QString Cancelled = QStringLiteral("Aktion abgebrochen.");

// An image unlike ProgramImage's, so that the RAM shows which build arrived.
QByteArray OtherImage(int size, int seed = 13)
{
    QByteArray bytes = ProgramImage(size);
    for (int i = 6; i < size; ++i)
        bytes[i] = char(0xFF - (i * seed & 0xFF));
    return bytes;
}

} // namespace

class TestWatchedProgram : public QObject, TLoaderWithServer {
    Q_OBJECT
private:
    QTemporaryDir Dir;
    QString Path;

    // The file opened as a dropped one is, and its upload (and start) awaited.
    void OpenAndLoad(const QByteArray& image)
    {
        Path = WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image);
        Window->OpenProgramFile(Path);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window),
                                  Find<QAction>(*Window, "StartNachLadenMnu")->isChecked() ? Started : Success, WaitMs);
        QVERIFY(Find<TFileWatch>(*Window, "ProgramWatch"));
        Find<TFileWatch>(*Window, "ProgramWatch")->SetSettleMs(SettleMs);
    }

    QByteArray Ram(int size) { return TelephoneRam(*Other).mid(0x0800, size); }

private slots:
    void init() { Start(QStringLiteral("tst-watched")); }
    void cleanup() { Stop(); }

    // Beside "Nach dem Laden starten" in the open button's menu, unchecked
    // at first, and kept between runs.
    void menuEntryIsKeptBetweenRuns()
    {
        QAction* entry = Find<QAction>(*Window, "DateiBeobachtenMnu");
        QCOMPARE(entry->text(), QStringLiteral("Datei beobachten"));
        QVERIFY(entry->isCheckable());
        QVERIFY(!entry->isChecked());
        const QList<QAction*> items = Find<QMenu>(*Window, "OpenMnu")->actions();
        QCOMPARE(items.indexOf(entry), items.indexOf(Find<QAction>(*Window, "StartNachLadenMnu")) + 1);
        entry->trigger();
        Window.reset();
        Window = LoaderWindow(Name);
        QVERIFY(Find<QAction>(*Window, "DateiBeobachtenMnu")->isChecked());
        Find<QAction>(*Window, "DateiBeobachtenMnu")->trigger();
        Window.reset();
        Window = LoaderWindow(Name);
        QVERIFY(!Find<QAction>(*Window, "DateiBeobachtenMnu")->isChecked());
    }

    // Checked: each way a build lands loads it once, whole, as F5 does.
    void checkedLoadsEachNewBuild_data()
    {
        QTest::addColumn<TBuildWriter>("writer");
        QTest::addColumn<bool>("start");
        QTest::newRow("written in place in pieces") << TBuildWriter::InPieces << false;
        QTest::newRow("renamed over, started after loading") << TBuildWriter::RenamedOver << true;
        QTest::newRow("deleted and made again") << TBuildWriter::MadeAgain << false;
    }
    void checkedLoadsEachNewBuild()
    {
        QFETCH(TBuildWriter, writer);
        QFETCH(bool, start);
        Find<QAction>(*Window, "DateiBeobachtenMnu")->setChecked(true);
        Find<QAction>(*Window, "StartNachLadenMnu")->setChecked(start);
        OpenAndLoad(ProgramImage(600));
        QSignalSpy works(Find<TConversation>(*Window, "Conversation"), &TConversation::Started);

        const QByteArray build = OtherImage(2000);
        QVERIFY(WriteBuild(writer, Path, build));
        if (start)
            QTRY_VERIFY_WITH_TIMEOUT(works.count() == 2 && Window->StatusText() == Started, WaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(LoadedBytes(*Window), build.size(), WaitMs);
        QCOMPARE(Ram(build.size()), build);
        QVERIFY(!works.wait(3 * SettleMs));
        int uploads = 0;
        for (const QList<QVariant>& work : works)
            uploads += work.at(1).value<TWorkKind>() == TWorkKind::Upload;
        QCOMPARE(uploads, 1);
        QCOMPARE(works.count(), start ? 2 : 1);
        QCOMPARE(Other->LineState().contains(QStringLiteral("running=1\n")), start);
        QCOMPARE(Find<QLabel>(*Window, "ViewPanel")->text(),
                 QStringLiteral("SK7-Programm \"program.sk7\" (2000Bytes)"));
        QCOMPARE(Answerer->Seen.size(), 0);
        QCOMPARE(Answerer->Unexpected, 0);
    }

    // A touch changes the time, not the bytes the telephone holds whole:
    // nothing is sent, and the status line says why.
    void touchWithoutChangeLoadsNothing()
    {
        Find<QAction>(*Window, "DateiBeobachtenMnu")->setChecked(true);
        const QByteArray image = ProgramImage(600);
        OpenAndLoad(image);
        QSignalSpy works(Find<TConversation>(*Window, "Conversation"), &TConversation::Started);
        QVERIFY(WriteBuild(TBuildWriter::Touched, Path, {}));
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), UnchangedProgramText(), WaitMs);
        QCOMPARE(works.count(), 0);
        QCOMPARE(Ram(600), image);
    }

    // A new build during a slow upload ends it, as F5 does, and goes whole.
    void newBuildDuringTheUpload()
    {
        Find<QAction>(*Window, "DateiBeobachtenMnu")->setChecked(true);
        OpenAndLoad(ProgramImage(600));
        Other->Configure(QStringLiteral("baud=9600"));
        QList<TWorkEnd> ends;
        const QObject context;
        connect(Find<TConversation>(*Window, "Conversation"), &TConversation::Ended, &context,
                [&](const TWorkEnd& end) { ends << end; });
        const QByteArray first = OtherImage(30719, 7);
        QVERIFY(WriteBuild(TBuildWriter::RenamedOver, Path, first));
        QTRY_VERIFY_WITH_TIMEOUT(Ram(251) == first.left(251), WaitMs);
        const QByteArray second = OtherImage(600, 29);
        QVERIFY(WriteBuild(TBuildWriter::RenamedOver, Path, second));
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(LoadedBytes(*Window), 600);
        // The first ended cancelled, saying how far it came.
        QCOMPARE(ends.size(), 2);
        QCOMPARE(ends[0].Kind, TWorkEnd::Cancelled);
        QVERIFY2(ends[0].Text.startsWith(Cancelled) && ends[0].Text.contains(QStringLiteral("\u00A0von\u00A030719\u00A0Bytes")),
                 qPrintable(ends[0].Text));
        QCOMPARE(ends[1].Kind, TWorkEnd::Done);
        QCOMPARE(Ram(600), second);
    }

    // Unchecked: the status line tells of the new build, F5 loads it.
    void uncheckedSaysTheFileChanged()
    {
        const QByteArray image = ProgramImage(600);
        OpenAndLoad(image);
        QSignalSpy works(Find<TConversation>(*Window, "Conversation"), &TConversation::Started);
        QVERIFY(WriteBuild(TBuildWriter::Touched, Path, {}));
        QVERIFY(!works.wait(3 * SettleMs));
        QCOMPARE(StatusBeforeFigures(*Window), Success);

        const QByteArray build = OtherImage(1000);
        QVERIFY(WriteBuild(TBuildWriter::InPieces, Path, build));
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(),
                                  QStringLiteral("Die Datei \"program.sk7\" wurde auf dem Datenträger geändert. F5 lädt sie."),
                                  WaitMs);
        QCOMPARE(works.count(), 0);
        QCOMPARE(Ram(600), image);
        Find<QToolButton>(*Window, "ReloadBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(Ram(1000), build);
    }

    // A file that vanishes, or turns into a folder, is said in the status
    // line, checked or not, and never in a box; the next build is loaded.
    void troubleIsSaidInTheStatusLine_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("folder");
        QTest::newRow("checked, vanished") << true << false;
        QTest::newRow("unchecked, vanished") << false << false;
        QTest::newRow("checked, a folder in its place") << true << true;
    }
    void troubleIsSaidInTheStatusLine()
    {
        QFETCH(bool, checked);
        QFETCH(bool, folder);
        Find<QAction>(*Window, "DateiBeobachtenMnu")->setChecked(checked);
        const QByteArray image = ProgramImage(600);
        OpenAndLoad(image);
        QVERIFY(QFile::remove(Path));
        if (folder)
            QVERIFY(QDir().mkdir(Path));
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(),
                                  folder ? QStringLiteral("Die Datei \"%1\" ist ein Ordner.").arg(Path)
                                         : QStringLiteral("Die Datei \"%1\" gibt es nicht.").arg(Path),
                                  WaitMs);
        QCOMPARE(Answerer->Seen.size(), 0);
        QCOMPARE(Answerer->Unexpected, 0);
        QCOMPARE(Program(*Window)->Size(), 600);

        if (folder)
            QVERIFY(QDir().rmdir(Path));
        const QByteArray build = OtherImage(800);
        QVERIFY(WriteBuild(TBuildWriter::RenamedOver, Path, build));
        if (checked) {
            QTRY_COMPARE_WITH_TIMEOUT(LoadedBytes(*Window), 800, WaitMs);
            QCOMPARE(Ram(800), build);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(Window->StatusText().contains(QStringLiteral("F5 lädt sie")), WaitMs);
            QCOMPARE(Ram(600), image);
        }
        QCOMPARE(Answerer->Unexpected, 0);
    }
};

QTEST_MAIN(TestWatchedProgram)
#include "tst_WatchedProgram.moc"
