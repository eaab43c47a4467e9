// Opening a program file from the tool bar: the dialog, the load, the caption,
// the size and identifier checks with their answers, and what each outcome
// leaves behind, up to the hand-over to the upload (a test server of its own
// answers it).

#include "LoaderLink.h"
#include "TestSupport.h"

#include "app/K7MemLoad.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

const QString Opening = QStringLiteral("Öffnen einer SK7-Binärdatei...");
const QString TooLarge = QStringLiteral("Die Binärdatei ist zu groß (>30KByte) für das K7-Telefon.");
const QString NoIdStatus = QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm. (SK7PRG)");
const QString NoIdBox = QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm.\n"
                                       "(Die Kennung \"SK7PRG\" ist nicht vorhanden.)");
const QString CannotOpen = QStringLiteral("Konnte SK7-Programm nicht öffnen!");

QByteArray BlockBytes(const TMemoryObj& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.Data.data()), block.Size());
}

} // namespace

class TestOpenProgram : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;

    void Open(TK7MemLoaderFm& window, TModalAnswerer& answerer, const QString& path, const QStringList& answers)
    {
        answerer.Expect(path);
        for (const QString& a : answers)
            answerer.Expect(a);
        window.OpenBtn->click();
        QVERIFY(answerer.AllAnswered());
        QCOMPARE(answerer.Unexpected, 0);
    }

private slots:
    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("status");

        QByteArray noId = ProgramImage(100);
        noId[5] = 'X';
        QByteArray bothWrong = ProgramImage(30720);
        bothWrong[0] = 's';

        QTest::newRow("largest valid image") << ProgramImage(30719) << QStringList() << QStringList() << true << Opening;
        QTest::newRow("too large, Ignore") << ProgramImage(30720) << QStringList{"&Ignorieren"}
                                           << QStringList{TooLarge} << true << TooLarge;
        QTest::newRow("too large, closed box goes on") << ProgramImage(30720) << QStringList{TModalAnswerer::CloseBox}
                                                       << QStringList{TooLarge} << true << TooLarge;
        QTest::newRow("too large, Abort skips the identifier")
            << bothWrong << QStringList{"&Abbrechen"} << QStringList{TooLarge} << false << QString();
        QTest::newRow("no identifier, Ignore") << noId << QStringList{"&Ignorieren"} << QStringList{NoIdBox} << true
                                               << NoIdStatus;
        QTest::newRow("no identifier, Abort") << noId << QStringList{"&Abbrechen"} << QStringList{NoIdBox} << false
                                              << QString();
        QTest::newRow("both wrong, Ignore twice") << bothWrong << QStringList{"&Ignorieren", "&Ignorieren"}
                                                  << QStringList{TooLarge, NoIdBox} << true << NoIdStatus;
        QTest::newRow("five bytes") << QByteArray("SK7PR") << QStringList{"&Ignorieren"} << QStringList{NoIdBox}
                                    << true << NoIdStatus;
        QTest::newRow("identifier then anything") << QByteArray("SK7PRG\xff\x00\x01", 9) << QStringList()
                                                  << QStringList() << true << Opening;
        QTest::newRow("empty file") << QByteArray() << QStringList{"&Ignorieren"} << QStringList{NoIdBox} << true
                                    << NoIdStatus;
    }
    void outcomes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, boxes);
        QFETCH(bool, kept);
        QFETCH(QString, status);

        const QString path = WriteTestFile(Dir.path(), QStringLiteral("demo.sk7"), file);
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        Open(window, answerer, path, answers);

        QStringList seen;
        for (const auto& box : answerer.Seen) {
            seen << box.Text;
            QCOMPARE(box.Caption, QStringLiteral("Fehler"));
            QCOMPARE(box.Buttons, QStringList({"&Abbrechen", "&Ignorieren"}));
        }
        QCOMPARE(seen, boxes);
        QCOMPARE(BlockBytes(*window.ProgramBlock), kept ? file : QByteArray());
        QCOMPARE(window.ViewPanel->text(), QStringLiteral("SK7-Programm \"demo.sk7\" (%1Bytes)").arg(file.size()));
        QCOMPARE(window.ProgramBlock->Name, QStringLiteral("demo.sk7"));
        QCOMPARE(window.StatusText(), status);
        QCOMPARE(window.OpenDlgInitialDir, Dir.path());
        QVERIFY(!window.RunBtn->isEnabled());
        QVERIFY(!window.ResetBtn->isEnabled());
        QVERIFY(!window.AusBtn->isEnabled());
        QVERIFY(window.OpenBtn->isEnabled());
        QVERIFY(window.ConSetupBtn->isEnabled());
        // The upload starts with the identification whenever the block holds bytes.
        const bool uploads = kept && !file.isEmpty();
        QCOMPARE(window.OperationState, uploads ? TK7MemLoaderFm::opIdentify : TK7MemLoaderFm::opIdle);
        QCOMPARE(window.QBP->Connected(), uploads);
    }

    void dumpShowsTheLoadedImage()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TModalAnswerer answerer;
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("show.sk7"), ProgramImage(100)), {});
        QTRY_COMPARE(window.DumpView->TotalRows, 7);
        QVERIFY(window.DumpView->VisibleRows > 0);
    }

    void cancelLeavesEverything()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        const QString path = WriteTestFile(Dir.path(), QStringLiteral("first.sk7"), ProgramImage(64));
        Open(window, answerer, path, {});
        QTRY_COMPARE(window.StatusText(), QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
        const QString caption = window.ViewPanel->text();
        window.SetStatus(QStringLiteral("anders"));

        Open(window, answerer, TModalAnswerer::CloseBox, {});
        QCOMPARE(BlockBytes(*window.ProgramBlock), ProgramImage(64));
        QCOMPARE(window.ViewPanel->text(), caption);
        QCOMPARE(window.OpenDlgInitialDir, Dir.path());
        QCOMPARE(window.StatusText(), Opening);
    }

    // A file that cannot be read ends in the error box and the same status
    // text; the folder was taken before the load and stays.
    void unreadableFile()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("old.sk7"), ProgramImage(40)), {});
        QTRY_COMPARE(window.StatusText(), QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
        QTemporaryDir other;
        Open(window, answerer, other.filePath(QStringLiteral("missing.sk7")), {QStringLiteral("OK")});
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text, CannotOpen);
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(answerer.Seen[0].Buttons, QStringList({"OK"}));
        QCOMPARE(window.StatusText(), CannotOpen);
        QCOMPARE(window.OpenDlgInitialDir, other.path());
        QCOMPARE(window.ProgramBlock->Size(), 0);
        QVERIFY(!window.ResetBtn->isEnabled());
    }

    // Each open replaces the image completely, also by a shorter one.
    void shorterImageReplacesLonger()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("long.sk7"), ProgramImage(500)), {});
        QByteArray shorter = ProgramImage(50);
        shorter[20] = 'Q';
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("short.sk7"), shorter), {});
        QVERIFY(answerer.Seen.isEmpty());
        QCOMPARE(BlockBytes(*window.ProgramBlock), shorter);
        QCOMPARE(window.ViewPanel->text(), QStringLiteral("SK7-Programm \"short.sk7\" (50Bytes)"));
    }
};

QTEST_MAIN(TestOpenProgram)
#include "tst_OpenProgram.moc"
