// The round of edit, upload, run: F5 and Ctrl+O, the recent list, a dropped
// file and the command-line file, cancel, the upload's figures, the start
// after loading, the transmitter that cannot be overlooked, and the dump's
// view mode between runs. The window talks to a real qbp-server.

#include "LoaderLink.h"
#include "TestSupport.h"

#include "app/ElidedLabel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace {

constexpr int WaitMs = 30000;
constexpr int BlockData = 251;

const QString Success = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
const QString Started = QStringLiteral("Programm wurde gestartet.");
const QString Cancelled = QStringLiteral("Aktion abgebrochen.");
const QString Yes = QStringLiteral("&Ja");
const QString No = QStringLiteral("&Nein");
const QString Cancel = QStringLiteral("Abbrechen");
const QString Abort = QStringLiteral("&Abbrechen");

// An image unlike ProgramImage's, so that a reload shows which one arrived.
QByteArray OtherImage(int size)
{
    QByteArray bytes = ProgramImage(size);
    for (int i = 6; i < size; ++i)
        bytes[i] = char(0xFF - (i * 13 & 0xFF));
    return bytes;
}

// How much of the widget's picture is a strong red.
double RedShare(QWidget* widget)
{
    const QImage shot = widget->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    return double(red) / (shot.width() * shot.height());
}

} // namespace

class TestEditLoop : public QObject, TLoaderWithServer {
    Q_OBJECT
private:
    QTemporaryDir Dir;

    void Activate()
    {
        QApplication::setActiveWindow(Window.get());
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
    }

    // Opens the file through the open dialog and waits for its upload.
    void OpenAndLoad(const QString& path)
    {
        Answerer->Expect(path);
        Find<QToolButton>(*Window, "OpenBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
    }

    // The window of the next run: this one ends as the program does.
    // Once the conversation has settled what closing asked it (the switch-off
    // awaited, every question answered): whether the window has closed.
    bool ClosesAfterTheAnswers()
    {
        const bool settled = QTest::qWaitFor(
            [this] {
                return !Find<TConversation>(*Window, "Conversation")->Awaiting()
                    && !Find<TConversation>(*Window, "Conversation")->OpenQuestion();
            },
            WaitMs);
        // The close that the conversation's word queued.
        QCoreApplication::processEvents();
        return settled && !Window->isVisible();
    }

    void Restart()
    {
        Window.reset();
        Window = LoaderWindow(Name);
    }

    QString Telephone() { return Other->LineState(); }

private slots:
    void initTestCase()
    {
        // Closing the window is tested: it must not end the test program.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        Start(QStringLiteral("tst-loop"));
    }

    void cleanup()
    {
        Stop();
    }

    // F5 takes the file as it is on disk now to the telephone, with no
    // dialog; it does nothing before a file was opened.
    void reloadSendsTheFileAsItIsNow_data()
    {
        QTest::addColumn<bool>("key");
        QTest::newRow("F5") << true;
        QTest::newRow("the tool button") << false;
    }
    void reloadSendsTheFileAsItIsNow()
    {
        QFETCH(bool, key);
        Activate();
        QVERIFY(!Find<QToolButton>(*Window, "ReloadBtn")->isEnabled());
        QCOMPARE(Find<QToolButton>(*Window, "ReloadBtn")->toolTip(),
                 QStringLiteral("Lädt die zuletzt geöffnete SK7-Binärdatei erneut ins K7 (F5)"));
        QTest::keyClick(Window.get(), Qt::Key_F5);
        QCOMPARE(Window->StatusText(), QString());
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);

        const QString path = WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), ProgramImage(600));
        OpenAndLoad(path);
        QVERIFY(Find<QToolButton>(*Window, "ReloadBtn")->isEnabled());
        const QString folder = Window->OpenDlgFolder();

        // Rebuilt: other bytes, another length.
        const QByteArray rebuilt = OtherImage(1000);
        WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), rebuilt);
        SetStatusText(*Window, QString());
        Activate();
        if (key)
            QTest::keyClick(Window.get(), Qt::Key_F5);
        else
            Find<QToolButton>(*Window, "ReloadBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(LoadedBytes(*Window), 1000);
        QCOMPARE(Answerer->Seen.size(), 0);
        QCOMPARE(Answerer->Unexpected, 0);
        QCOMPARE(Find<QLabel>(*Window, "ViewPanel")->text(),
                 QStringLiteral("SK7-Programm \"program.sk7\" (1000Bytes)"));
        QCOMPARE(Window->OpenDlgFolder(), folder);
        const QByteArray ram = TelephoneRam(*Other);
        QCOMPARE(ram.mid(0x0800, 1000), rebuilt);
        QCOMPARE(ram.mid(0x0800 + 1000), QByteArray(0x8000 - 0x0800 - 1000, '\0'));
    }

    // The file has gone since: the open sequence's own error box names why.
    void reloadOfAFileThatHasGone()
    {
        const QString path = WriteTestFile(Dir.path(), QStringLiteral("gone.sk7"), ProgramImage(300));
        OpenAndLoad(path);
        QVERIFY(QFile::remove(path));
        Answerer->Expect(QStringLiteral("OK"));
        Find<QToolButton>(*Window, "ReloadBtn")->click();
        QVERIFY(Answerer->AllAnswered());
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text, QStringLiteral("Konnte SK7-Programm nicht öffnen!"));
        QVERIFY(Answerer->Seen[0].Detail.contains(QStringLiteral("gibt es nicht")));
        QCOMPARE(Window->StatusText(), QStringLiteral("Konnte SK7-Programm nicht öffnen!"));
        QCOMPARE(Program(*Window)->Size(), 0);
    }

    // After a restart, with nothing shown, F5 opens the newest entry of the
    // recent list.
    void reloadAfterARestartOpensTheNewestRecentFile()
    {
        OpenAndLoad(WriteTestFile(Dir.path(), QStringLiteral("older.sk7"), ProgramImage(300)));
        OpenAndLoad(WriteTestFile(Dir.path(), QStringLiteral("newer.sk7"), OtherImage(700)));
        Window.reset();
        // Rebuilt while the window was closed.
        const QByteArray rebuilt = OtherImage(900);
        WriteTestFile(Dir.path(), QStringLiteral("newer.sk7"), rebuilt);
        Window = LoaderWindow(Name);
        QCOMPARE(Program(*Window)->Size(), 0);
        QVERIFY(Find<QToolButton>(*Window, "ReloadBtn")->isEnabled());
        Activate();
        QTest::keyClick(Window.get(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(Find<QLabel>(*Window, "ViewPanel")->text(), QStringLiteral("SK7-Programm \"newer.sk7\" (900Bytes)"));
        QCOMPARE(LoadedBytes(*Window), 900);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 900), rebuilt);
        QCOMPARE(Answerer->Seen.size(), 0);
    }

    // Ctrl+O is the open button: the dialog, then the upload.
    void ctrlOOpens()
    {
        Activate();
        const QByteArray image = ProgramImage(400);
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("ctrl-o.sk7"), image));
        QTest::keyClick(Window.get(), Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QVERIFY(Answerer->AllAnswered());
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 400), image);
    }

    // A long path is shortened in the middle when the menu opens, both ends
    // kept and the whole in the hint; the entry still opens the whole path.
    void longRecentPathIsShortenedWhenTheMenuOpens()
    {
        const QString folder = Dir.filePath(QString(150, QLatin1Char('f')) + QStringLiteral("<b>\\"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = WriteTestFile(folder, QStringLiteral("long & late.sk7"), ProgramImage(100));
        OpenAndLoad(path);
        QAction* entry = RecentFileMnu(*Window).at(0);
        const QString whole = QStringLiteral("&1 ") + QDir::toNativeSeparators(path).replace(QLatin1Char('&'), QStringLiteral("&&"));
        QCOMPARE(entry->text(), whole);

        emit Find<QMenu>(*Window, "OpenMnu")->aboutToShow();
        const QString shown = entry->text();
        QVERIFY2(shown.size() < whole.size(), qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.startsWith(whole.left(6)));
        QVERIFY(shown.endsWith(QStringLiteral("long && late.sk7")));
        QCOMPARE(entry->toolTip(), path);
        QCOMPARE(entry->data().toString(), path);
        QCOMPARE(RecentFileMnu(*Window).at(1)->isVisible(), false);
    }

    // The recent list: newest first, each file once, kept across a restart;
    // an entry opens its file as the dialog would; a file that has gone is
    // taken off the list with a message.
    void recentFilesAcrossARestart()
    {
        QTemporaryDir second;
        const QString a = WriteTestFile(Dir.path(), QStringLiteral("a.sk7"), ProgramImage(100));
        const QString b = WriteTestFile(second.path(), QStringLiteral("b & c.sk7"), OtherImage(200));
        QVERIFY(!RecentFileMnu(*Window).at(0)->isEnabled());
        QCOMPARE(RecentFileMnu(*Window).at(0)->text(), QStringLiteral("Keine zuletzt geöffneten Dateien"));
        OpenAndLoad(a);
        OpenAndLoad(b);
        OpenAndLoad(a);
        QCOMPARE(RecentFiles(*Window), QStringList({a, b}));

        Restart();
        QCOMPARE(RecentFiles(*Window), QStringList({a, b}));
        QCOMPARE(Find<QToolButton>(*Window, "OpenMnuBtn")->menu(), Find<QMenu>(*Window, "OpenMnu"));
        QCOMPARE(RecentFileMnu(*Window).at(0)->text(), QStringLiteral("&1 ") + QDir::toNativeSeparators(a));
        // The "&" of the name is shown as it is, not taken as an access key.
        QCOMPARE(RecentFileMnu(*Window).at(1)->text(),
                 QStringLiteral("&2 ") + QDir::toNativeSeparators(b).replace(QLatin1Char('&'), QStringLiteral("&&")));
        QVERIFY(RecentFileMnu(*Window).at(1)->isVisible());
        QVERIFY(!RecentFileMnu(*Window).at(2)->isVisible());
        QVERIFY(Find<QToolButton>(*Window, "ReloadBtn")->isEnabled()); // for the newest entry

        RecentFileMnu(*Window).at(1)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(Answerer->Unexpected, 0);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 200), OtherImage(200));
        QCOMPARE(Window->OpenDlgFolder(), second.path());
        QCOMPARE(RecentFiles(*Window), QStringList({b, a}));
        QVERIFY(Find<QToolButton>(*Window, "ReloadBtn")->isEnabled());

        QVERIFY(QFile::remove(a));
        SetStatusText(*Window, QString());
        Answerer->Expect(QStringLiteral("OK"));
        RecentFileMnu(*Window).at(1)->trigger();
        QVERIFY(Answerer->AllAnswered());
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Caption, QStringLiteral("Information"));
        QCOMPARE(Answerer->Seen[0].Text,
                 QStringLiteral("Die Datei \"%1\" gibt es nicht mehr.\n"
                                "Sie wird aus der Liste der zuletzt geöffneten Dateien genommen.")
                     .arg(QDir::toNativeSeparators(a)));
        QCOMPARE(Window->StatusText(), QString());
        QCOMPARE(RecentFiles(*Window), QStringList({b}));
        QVERIFY(!RecentFileMnu(*Window).at(1)->isVisible());
        Restart();
        QCOMPARE(RecentFiles(*Window), QStringList({b}));
    }

    // A dropped file is opened as if chosen in the dialog; what is not one
    // local file is not taken.
    void dropOpensTheFile_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("taken");
        const QString path = QDir(Dir.path()).filePath(QStringLiteral("dropped.sk7"));
        QTest::newRow("one local file") << QList<QUrl>{QUrl::fromLocalFile(path)} << true;
        QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)} << false;
        QTest::newRow("a web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.sk7"))} << false;
        QTest::newRow("no address") << QList<QUrl>{} << false;
    }
    void dropOpensTheFile()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, taken);
        const QByteArray image = OtherImage(777);
        WriteTestFile(Dir.path(), QStringLiteral("dropped.sk7"), image);
        QMimeData data;
        data.setUrls(urls);
        data.setText(QStringLiteral("dropped.sk7"));
        const QPoint at = Find<TDataDump>(*Window, "DumpView")
                              ->mapTo(Window.get(), Find<TDataDump>(*Window, "DumpView")->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Window.get(), &enter);
        QCOMPARE(enter.isAccepted(), taken);
        if (!taken)
            return;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Window.get(), &drop);
        QVERIFY(drop.isAccepted());
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 777), image);
        QCOMPARE(Window->OpenDlgFolder(), Dir.path());
        QCOMPARE(ElidedLabelText(Find<QLabel>(*Window, "ViewPanel")),
                 QStringLiteral("SK7-Programm \"dropped.sk7\" (777Bytes)"));
        QCOMPARE(RecentFiles(*Window), QStringList{urls.constFirst().toLocalFile()});
        QVERIFY(Find<QToolButton>(*Window, "ReloadBtn")->isEnabled());
        QCOMPARE(Answerer->Unexpected, 0);
    }

    // The file named on the command line, relative to the folder the loader
    // was started in, is opened once the event loop runs.
    void commandLineFile()
    {
        const QByteArray image = ProgramImage(512);
        WriteTestFile(Dir.path(), QStringLiteral("from the desktop.sk7"), image);
        const QString started = QDir::currentPath();
        QVERIFY(QDir::setCurrent(Dir.path()));
        Window->OpenFileArgument({QStringLiteral("K7MemLoader"), QStringLiteral("from the desktop.sk7")});
        QVERIFY(QDir::setCurrent(started));
        // Not yet: after start-up.
        QCOMPARE(Program(*Window)->Size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 512), image);
        QCOMPARE(Window->OpenDlgFolder(), Dir.path());
        QCOMPARE(RecentFiles(*Window).value(0), QDir(Dir.path()).filePath(QStringLiteral("from the desktop.sk7")));

        // Without a file nothing is opened.
        SetStatusText(*Window, QStringLiteral("unberührt"));
        Window->OpenFileArgument({QStringLiteral("K7MemLoader")});
        QTest::qWait(0);
        QCOMPARE(Window->StatusText(), QStringLiteral("unberührt"));
    }

    // Cancelled while block 10 is on its way: what waits at the server is
    // dropped at once, the answer of the block on its way is awaited and
    // counted, and the figure said is exactly what the telephone holds; the
    // channel is free once the end is told.
    void cancelEndsTheUpload_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("the cancel button") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelEndsTheUpload()
    {
        QFETCH(bool, escape);
        Other->Configure(QStringLiteral("delay=10"));
        Activate();
        const QByteArray image = ProgramImage(30719);
        QVERIFY(Find<QPushButton>(*Window, "AbbrechenBtn")->isHidden());
        bool cancelled = false;
        bool buttonWasShown = false;
        const QObject watcher;
        auto* conversation = Find<TConversation>(*Window, "Conversation");
        connect(Find<TQBP_AutoServ>(*Window, "QBP"), &TQBP_AutoServ::OnReceive, &watcher, [&] {
            if (cancelled || conversation->AcknowledgedBlocks() != 9)
                return;
            cancelled = true;
            buttonWasShown = Find<QPushButton>(*Window, "AbbrechenBtn")->isVisible();
            if (escape)
                QTest::keyClick(Window.get(), Qt::Key_Escape);
            else
                Find<QPushButton>(*Window, "AbbrechenBtn")->click();
        });
        // Opened as a dropped file is, so that no dialog takes the window's activation.
        Window->OpenProgramFile(WriteTestFile(Dir.path(), QStringLiteral("long.sk7"), image));
        QTRY_VERIFY_WITH_TIMEOUT(cancelled, WaitMs);
        QVERIFY(buttonWasShown);
        QTRY_COMPARE_WITH_TIMEOUT(Window->OperationState(), TK7MemLoaderFm::opIdle, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Cancelled, WaitMs);
        // How far it came: the nine blocks acknowledged, and the tenth that
        // was on its way.
        const int loaded = LoadedBytes(*Window);
        QVERIFY2(loaded >= 10 * BlockData && loaded < image.size(), qPrintable(QString::number(loaded)));
        QVERIFY2(Window->StatusText().contains(QStringLiteral("\u00A0von\u00A030719\u00A0Bytes")), qPrintable(Window->StatusText()));
        QVERIFY(Find<QProgressBar>(*Window, "ProgressBar")->isHidden());
        QVERIFY(Find<QPushButton>(*Window, "AbbrechenBtn")->isHidden());
        QVERIFY(Find<QToolButton>(*Window, "ResetBtn")->isEnabled());
        QVERIFY(Find<QToolButton>(*Window, "AusBtn")->isEnabled());
        QVERIFY(OpenedChannel(*Other, 0));
        ClosedChannel(*Other);

        // A request of the window's own goes on the line after anything it
        // sent before: once it is answered, the telephone has all it got.
        Find<QToolButton>(*Window, "ResetBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        const QByteArray ram = TelephoneRam(*Other).mid(0x0800, 30719);
        QCOMPARE(ram.left(loaded), image.left(loaded));
        QCOMPARE(ram.mid(loaded), QByteArray(30719 - loaded, '\0'));
        QCOMPARE(Answerer->Unexpected, 0);
        // Escape means nothing to the window once nothing runs.
        Activate();
        QTest::keyClick(Window.get(), Qt::Key_Escape);
        QCOMPARE(Window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."));
    }

    // F5 after a failed open takes the file the window shows, not the name
    // that failed; with none shown yet, the one chosen last.
    void reloadAfterAFailedOpen()
    {
        const QString missing = Dir.filePath(QStringLiteral("missing.sk7"));
        const QString cannotOpen = QStringLiteral("Konnte SK7-Programm nicht öffnen!");
        Answerer->Expect(QStringLiteral("OK"));
        Window->OpenProgramFile(missing);
        QVERIFY(Answerer->AllAnswered());
        Answerer->Expect(QStringLiteral("OK"));
        Activate();
        QTest::keyClick(Window.get(), Qt::Key_F5);
        QVERIFY(Answerer->AllAnswered());
        QCOMPARE(Answerer->Seen.size(), 2);
        QCOMPARE(Answerer->Seen.at(1).Text, cannotOpen);
        QVERIFY2(Answerer->Seen.at(1).Detail.contains(QStringLiteral("missing.sk7")), qPrintable(Answerer->Seen.at(1).Detail));

        const QString shown = WriteTestFile(Dir.path(), QStringLiteral("shown.sk7"), ProgramImage(600));
        OpenAndLoad(shown);
        Answerer->Expect(QStringLiteral("OK"));
        Window->OpenProgramFile(missing);
        QVERIFY(Answerer->AllAnswered());
        QCOMPARE(Window->StatusText(), cannotOpen);
        const QByteArray rebuilt = OtherImage(800);
        WriteTestFile(Dir.path(), QStringLiteral("shown.sk7"), rebuilt);
        Activate();
        QTest::keyClick(Window.get(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(LoadedBytes(*Window), 800);
        QCOMPARE(Find<QLabel>(*Window, "ViewPanel")->text(), QStringLiteral("SK7-Programm \"shown.sk7\" (800Bytes)"));
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 800), rebuilt);
        QCOMPARE(Answerer->Seen.size(), 3);
        QCOMPARE(Answerer->Unexpected, 0);
    }

    // The bar gives the percentage, its hint bytes, time and rate; at the
    // end the status line has the whole figures behind the success text.
    void progressWithFigures()
    {
        // 124 exchanges of at least 5 ms each: well over half a second.
        Other->Configure(QStringLiteral("delay=5"));
        const QRegularExpression hint(
            QStringLiteral("^(\\d+)\u00A0von\u00A030719\u00A0Bytes in (\\d+\\D\\d\u00A0s|\\d{1,3}\u00A0ms)( \\(\\d+\u00A0Bytes/s\\))?$"));
        QList<int> hintBytes;
        bool barMatched = true;
        const QObject watcher;
        QProgressBar* bar = Find<QProgressBar>(*Window, "ProgressBar");
        connect(Find<TQBP_AutoServ>(*Window, "QBP"), &TQBP_AutoServ::OnReceive, &watcher, [&] {
            if (bar->isHidden())
                return;
            const QRegularExpressionMatch match = hint.match(bar->toolTip());
            hintBytes << (match.hasMatch() ? match.captured(1).toInt() : -1);
            const int percent = qRound(100.0 * (bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum()));
            // Qt cuts the percentage where this rounds; either is the bar's.
            const QString text = bar->text();
            barMatched = barMatched
                && (text == QStringLiteral("%1 %").arg(percent) || text == QStringLiteral("%1 %").arg(percent - 1));
        });
        QElapsedTimer clock;
        clock.start();
        OpenAndLoad(WriteTestFile(Dir.path(), QStringLiteral("long.sk7"), ProgramImage(30719)));
        const double wall = double(clock.elapsed()) / 1000;
        QVERIFY(Find<QProgressBar>(*Window, "ProgressBar")->isTextVisible());
        QVERIFY(barMatched);
        // A hint from the identification on, one for each acknowledged block
        // but the last: what the telephone has taken.
        QCOMPARE(hintBytes.size(), 123);
        for (int i = 0; i < hintBytes.size(); ++i)
            QCOMPARE(hintBytes.at(i), i * BlockData);

        const QRegularExpressionMatch figures = UploadFiguresPattern().match(Window->StatusText());
        QVERIFY2(figures.hasMatch(), qPrintable(Window->StatusText()));
        QCOMPARE(Window->StatusText().left(Success.size() + 1), Success + QLatin1Char(' '));
        QCOMPARE(figures.captured(1).toInt(), 30719);
        const double seconds = FiguresSeconds(figures);
        QVERIFY2(seconds >= 0.6 && seconds <= wall + 0.05, qPrintable(Window->StatusText()));
        const int rate = figures.captured(3).toInt();
        QVERIFY2(std::abs(rate * seconds - 30719) <= rate * 0.05 + 1, qPrintable(Window->StatusText()));
    }

    // "Nach dem Laden starten": the start block follows the last block at
    // once, so that F5 alone takes a rebuilt program to running; remembered.
    void runAfterLoad()
    {
        QVERIFY(!Find<QAction>(*Window, "StartNachLadenMnu")->isChecked());
        QCOMPARE(Find<QAction>(*Window, "StartNachLadenMnu")->text(), QStringLiteral("Nach dem Laden starten"));
        QVERIFY(Find<QMenu>(*Window, "OpenMnu")->actions().contains(Find<QAction>(*Window, "StartNachLadenMnu")));
        const QString path = WriteTestFile(Dir.path(), QStringLiteral("run.sk7"), ProgramImage(900));
        OpenAndLoad(path);
        QVERIFY(Telephone().contains(QStringLiteral("running=0\n")));

        Find<QAction>(*Window, "StartNachLadenMnu")->trigger();
        QVERIFY(Find<QAction>(*Window, "StartNachLadenMnu")->isChecked());
        Restart();
        QVERIFY(Find<QAction>(*Window, "StartNachLadenMnu")->isChecked());
        QStringList statuses;
        const QObject watcher;
        connect(Find<TQBP_AutoServ>(*Window, "QBP"), &TQBP_AutoServ::OnReceive, &watcher,
                [&] { statuses << StatusBeforeFigures(*Window); });
        Answerer->Expect(path);
        Find<QToolButton>(*Window, "OpenBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), Started, WaitMs);
        QVERIFY(Telephone().contains(QStringLiteral("running=1\n")));
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(Find<QToolButton>(*Window, "RunBtn")->isEnabled());
        QVERIFY(OpenedChannel(*Other, 0));
        ClosedChannel(*Other);
        // The answer to the last block started it: its own answer came next.
        QCOMPARE(statuses.mid(statuses.size() - 2),
                 QStringList({QStringLiteral("SK7-Programm ins K7-Telefon geladen."), Started}));

        // Rebuilt, F5: loaded and running again.
        Find<QToolButton>(*Window, "ResetBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        QVERIFY(Telephone().contains(QStringLiteral("running=0\n")));
        const QByteArray rebuilt = OtherImage(1500);
        WriteTestFile(Dir.path(), QStringLiteral("run.sk7"), rebuilt);
        Find<QToolButton>(*Window, "ReloadBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), Started, WaitMs);
        QVERIFY(Telephone().contains(QStringLiteral("running=1\n")));
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 1500), rebuilt);

        // A refused block starts nothing.
        Find<QToolButton>(*Window, "ResetBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        Other->Configure(QStringLiteral("refuse=3"));
        Find<QToolButton>(*Window, "ReloadBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), QStringLiteral("Übertragung abgelehnt / gescheitert."), WaitMs);
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(Telephone().contains(QStringLiteral("running=0\n")));
        QCOMPARE(Answerer->Unexpected, 0);
    }

    // Run after an upload that did not finish asks first, in a Yes/No box;
    // No sends nothing. After a whole upload it asks nothing.
    void runAfterAnUnfinishedUpload_data()
    {
        QTest::addColumn<QString>("ending");  // how the upload ended
        QTest::addColumn<QString>("answer");  // to the question; empty: none asked
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("running");
        QTest::newRow("cancelled, no") << "cancel" << No << Cancelled << "0";
        QTest::newRow("cancelled, yes") << "cancel" << Yes << Started << "1";
        QTest::newRow("refused, no") << "refuse" << No << QStringLiteral("Übertragung abgelehnt / gescheitert.") << "0";
        QTest::newRow("whole: no question") << "whole" << QString() << Started << "1";
    }
    void runAfterAnUnfinishedUpload()
    {
        QFETCH(QString, ending);
        QFETCH(QString, answer);
        QFETCH(QString, status);
        QFETCH(QString, running);
        Other->Configure(ending == QLatin1String("refuse") ? QStringLiteral("refuse=3") : QStringLiteral("delay=5"));
        Activate();
        const QByteArray image = ProgramImage(ending == QLatin1String("whole") ? 600 : 30719);
        Window->OpenProgramFile(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image));
        if (ending == QLatin1String("cancel")) {
            QTRY_VERIFY_WITH_TIMEOUT(Find<TConversation>(*Window, "Conversation")->AcknowledgedBlocks() >= 3, WaitMs);
            QTest::mouseClick(Find<QPushButton>(*Window, "AbbrechenBtn"), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!Find<TConversation>(*Window, "Conversation")->UploadUnderWay(), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Window->OperationState(), TK7MemLoaderFm::opIdle, WaitMs);
        const QString ended = Window->StatusText();

        if (!answer.isEmpty())
            Answerer->Expect(answer);
        QTest::mouseClick(Find<QToolButton>(*Window, "RunBtn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(Answerer->Unexpected, 0);
        if (answer.isEmpty()) {
            QVERIFY(Answerer->Seen.isEmpty());
        } else {
            const TModalAnswerer::TSeen& asked = Answerer->Seen.last();
            QCOMPARE(asked.Caption, QStringLiteral("Warnung"));
            QCOMPARE(asked.Text, QStringLiteral("Das SK7-Programm wurde nicht vollständig ins K7-Telefon übertragen.\n"
                                                "Das unvollständige Programm trotzdem starten?"));
            QCOMPARE(asked.Buttons, QStringList({Yes, No}));
        }
        if (answer == No) {
            // Nothing sent: the status line still says how the upload ended.
            QCOMPARE(Window->StatusText(), ended);
            QCOMPARE(StatusBeforeFigures(*Window), status);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), status, WaitMs);
        }
        QVERIFY(Telephone().contains(QStringLiteral("running=%1\n").arg(running)));
        QVERIFY(ChannelFreeFor(*Other, 0));
    }

    // Closing the window while an upload runs asks first: No keeps the
    // window and the upload; Yes ends the upload, its channel let go.
    void closingDuringAnUpload_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no") << No;
        QTest::newRow("yes") << Yes;
        // The upload ends while the box is up: nothing is left to ask, the box
        // goes, and the window closes as asked.
        QTest::newRow("upload ends meanwhile") << QStringLiteral("ends");
    }
    void closingDuringAnUpload()
    {
        QFETCH(QString, answer);
        Other->Configure(QStringLiteral("delay=5"));
        Activate();
        const QByteArray image = ProgramImage(30719);
        Window->OpenProgramFile(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image));
        QTRY_VERIFY_WITH_TIMEOUT(Find<TConversation>(*Window, "Conversation")->AcknowledgedBlocks() >= 3, WaitMs);
        const bool ends = answer == QLatin1String("ends");
        if (ends)
            Answerer->ExpectAfter(
                [this] {
                    QVERIFY(QTest::qWaitFor(
                        [this] { return !Find<TConversation>(*Window, "Conversation")->UploadUnderWay(); }, WaitMs));
                },
                No);
        else
            Answerer->Expect(answer);
        QVERIFY(!Window->close());
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        const bool closed = ClosesAfterTheAnswers();
        const TModalAnswerer::TSeen& asked = Answerer->Seen.last();
        QVERIFY2(QRegularExpression(QStringLiteral("^Das SK7-Programm wird noch ins K7-Telefon übertragen "
                                                   "\\(\\d+\u00A0von\u00A030719\u00A0Bytes\\)\\.\\nÜbertragung abbrechen und den K7 Memory Loader beenden\\?$"))
                     .match(asked.Text)
                     .hasMatch(),
                 qPrintable(asked.Text));
        QCOMPARE(asked.Buttons, QStringList({Yes, No}));
        if (ends) {
            QVERIFY(closed);
            QCOMPARE(StatusBeforeFigures(*Window), Success);
            QCOMPARE(TelephoneRam(*Other).mid(0x0800, image.size()), image);
            return;
        }
        QCOMPARE(closed, answer == Yes);
        if (answer == No) {
            QVERIFY(Window->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
            QCOMPARE(TelephoneRam(*Other).mid(0x0800, image.size()), image);
            return;
        }
        QVERIFY(!Window->isVisible());
        QVERIFY(!Find<TConversation>(*Window, "Conversation")->UploadUnderWay());
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(ChannelFreeFor(*Other, 0));
        // The answer still due is only stored when it comes.
        QVERIFY(!Find<TConversation>(*Window, "Conversation")->Awaiting());
    }

    // While the transmitter is on its button is red; the caption names the
    // next click's action, as before. The button keeps the window's font in
    // both states, also after an on/off cycle.
    void transmitterButtonShowsItIsOn()
    {
        const auto fontOf = [](const QWidget* widget) {
            const QFont font = widget->font();
            return QStringLiteral("%1 %2 px%3").arg(font.family()).arg(font.pixelSize()).arg(font.bold() ? " bold" : "");
        };
        const QString windowFont = fontOf(Window.get());
        Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(Find<QWidget>(*Window, "FrqCalcSheet"));
        QTRY_VERIFY(Find<QPushButton>(*Window, "TXEinAusBtn")->isVisible());
        QVERIFY(RedShare(Find<QPushButton>(*Window, "TXEinAusBtn")) < 0.05);
        QCOMPARE(fontOf(Find<QPushButton>(*Window, "TXEinAusBtn")), windowFont);
        for (int cycle = 1; cycle <= 2; ++cycle) {
            SetStatusText(*Window, QString());
            Find<QPushButton>(*Window, "TXEinAusBtn")->click();
            QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat bestätigt."), WaitMs);
            QVERIFY(Telephone().contains(QStringLiteral("transmitter=1\n")));
            QCOMPARE(Find<QPushButton>(*Window, "TXEinAusBtn")->text(), QStringLiteral("Sender aus"));
            QVERIFY2(RedShare(Find<QPushButton>(*Window, "TXEinAusBtn")) > 0.5,
                     qPrintable(QString::number(RedShare(Find<QPushButton>(*Window, "TXEinAusBtn")))));
            QCOMPARE(fontOf(Find<QPushButton>(*Window, "TXEinAusBtn")), windowFont);
            SetStatusText(*Window, QString());
            Find<QPushButton>(*Window, "TXEinAusBtn")->click();
            QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat bestätigt."), WaitMs);
            QCOMPARE(Find<QPushButton>(*Window, "TXEinAusBtn")->text(), QStringLiteral("Sender ein"));
            QVERIFY(RedShare(Find<QPushButton>(*Window, "TXEinAusBtn")) < 0.05);
            QCOMPARE(fontOf(Find<QPushButton>(*Window, "TXEinAusBtn")), windowFont);
        }
    }

    // Closing with the transmitter on asks first: Yes switches it off and
    // waits for the answer, No closes, Cancel and Escape keep the window.
    void closingWithTheTransmitterOn_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("before"); // the telephone's settings before closing
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("telephone");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("transmitterOn"); // as the window has it
        const QString confirmed = QStringLiteral("K7 hat bestätigt.");
        QTest::newRow("yes") << QStringList{Yes} << QString() << true << "transmitter=0" << confirmed << false;
        QTest::newRow("return: yes") << QStringList{TModalAnswerer::ReturnKey} << QString() << true << "transmitter=0"
                                     << confirmed << false;
        QTest::newRow("no") << QStringList{No} << QString() << true << "transmitter=1" << QString() << true;
        QTest::newRow("cancel") << QStringList{Cancel} << QString() << false << "transmitter=1" << QString() << true;
        QTest::newRow("escape") << QStringList{TModalAnswerer::EscapeKey} << QString() << false << "transmitter=1"
                                << QString() << true;
        QTest::newRow("close box") << QStringList{TModalAnswerer::CloseBox} << QString() << false << "transmitter=1"
                                   << QString() << true;
        // The answer does not come: the time-out's box, then the window stays,
        // for the transmitter may still be on.
        QTest::newRow("yes, telephone silent, abort")
            << QStringList{Yes, Abort} << "timeout=200 power=0" << false << "transmitter=1"
            << QStringLiteral("Aktion abgebrochen.") << true;
        // Nothing could be sent: the window stays, the transmitter being on.
        QTest::newRow("yes, channel 3 taken, abort")
            << QStringList{Yes, Abort} << "channel" << false << "transmitter=1"
            << QStringLiteral("Verbindung konnte nich hergestellt werden!") << true;
    }
    void closingWithTheTransmitterOn()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, before);
        QFETCH(bool, closed);
        QFETCH(QString, telephone);
        QFETCH(QString, status);
        QFETCH(bool, transmitterOn);
        Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(Find<QWidget>(*Window, "FrqCalcSheet"));
        Find<QPushButton>(*Window, "TXEinAusBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat bestätigt."), WaitMs);
        QVERIFY(Telephone().contains(QStringLiteral("transmitter=1\n")));
        if (before == QLatin1String("channel"))
            QVERIFY(OpenedChannel(*Other, 3));
        else if (!before.isEmpty())
            Other->Configure(before);
        SetStatusText(*Window, QString());
        for (const QString& answer : answers)
            Answerer->Expect(answer);

        QVERIFY(!Window->close());
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(ClosesAfterTheAnswers(), closed);
        QCOMPARE(Answerer->Unexpected, 0);
        QCOMPARE(Answerer->Seen.at(0).Caption, QStringLiteral("Warnung"));
        QCOMPARE(Answerer->Seen.at(0).Text, QStringLiteral("Der Sender des K7 ist noch eingeschaltet.\n"
                                                          "Soll er vor dem Beenden ausgeschaltet werden?"));
        QCOMPARE(Answerer->Seen.at(0).Buttons, QStringList({Yes, No, Cancel}));
        QCOMPARE(Window->isVisible(), !closed);
        QCOMPARE(Window->StatusText(), status);
        QVERIFY(Telephone().contains(telephone + QLatin1Char('\n')));
        QCOMPARE(Find<TConversation>(*Window, "Conversation")->TransmitterOn(), transmitterOn);
    }

    // Closing during an upload with the transmitter on asks once about the
    // upload and once about the transmitter; the switch-off that follows
    // asks nothing more, and the window closes once it is taken.
    void closingDuringAnUploadWithTheTransmitterOn()
    {
        Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(Find<QWidget>(*Window, "FrqCalcSheet"));
        Find<QPushButton>(*Window, "TXEinAusBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat bestätigt."), WaitMs);
        Other->Configure(QStringLiteral("delay=5"));
        Activate();
        Window->OpenProgramFile(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), ProgramImage(30719)));
        QTRY_VERIFY_WITH_TIMEOUT(Find<TConversation>(*Window, "Conversation")->AcknowledgedBlocks() >= 3, WaitMs);
        Answerer->Expect(Yes);
        Answerer->Expect(Yes);
        QVERIFY(!Window->close());
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QVERIFY(ClosesAfterTheAnswers());
        QCOMPARE(Answerer->Unexpected, 0);
        QCOMPARE(Answerer->Seen.size(), 2);
        QVERIFY2(Answerer->Seen.at(0).Text.endsWith(QStringLiteral("Übertragung abbrechen und den K7 Memory Loader beenden?")),
                 qPrintable(Answerer->Seen.at(0).Text));
        QCOMPARE(Answerer->Seen.at(1).Text, QStringLiteral("Der Sender des K7 ist noch eingeschaltet.\n"
                                                          "Soll er vor dem Beenden ausgeschaltet werden?"));
        QVERIFY(Telephone().contains(QStringLiteral("transmitter=0\n")));
        QVERIFY(!Find<TConversation>(*Window, "Conversation")->TransmitterOn());
    }

    // With the transmitter off nothing is asked.
    void closingWithTheTransmitterOff()
    {
        Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(Find<QWidget>(*Window, "FrqCalcSheet"));
        Find<QPushButton>(*Window, "TXEinAusBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat bestätigt."), WaitMs);
        Find<QPushButton>(*Window, "TXEinAusBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Find<QPushButton>(*Window, "TXEinAusBtn")->text(), QStringLiteral("Sender ein"),
                                  WaitMs);
        QVERIFY(Window->close());
        QCOMPARE(Answerer->Seen.size(), 0);
        QCOMPARE(Answerer->Unexpected, 0);
    }

    // The window remembers that it left the transmitter on: the next run
    // shows it on and asks at closing, also when its radio page was never
    // shown; switched off there, the run after asks nothing.
    void transmitterLeftOnAcrossARestart()
    {
        Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(Find<QWidget>(*Window, "FrqCalcSheet"));
        Find<QPushButton>(*Window, "TXEinAusBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat bestätigt."), WaitMs);
        Answerer->Expect(No);
        QVERIFY(!Window->close());
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QVERIFY(ClosesAfterTheAnswers());
        Window.reset();

        Window = LoaderWindow(Name);
        QVERIFY(Find<TConversation>(*Window, "Conversation")->TransmitterOn());
        QCOMPARE(Find<QTabWidget>(*Window, "Pages")->currentWidget(), Find<QWidget>(*Window, "View"));
        QCOMPARE(Find<QPushButton>(*Window, "TXEinAusBtn")->text(), QStringLiteral("Sender aus"));
        QVERIFY(RedShare(Find<QPushButton>(*Window, "TXEinAusBtn")) > 0.5);
        Answerer->Expect(Yes);
        QVERIFY(!Window->close());
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QVERIFY(ClosesAfterTheAnswers());
        QCOMPARE(Answerer->Seen.size(), 2);
        QCOMPARE(Answerer->Seen.at(1).Text, Answerer->Seen.at(0).Text);
        QVERIFY(Telephone().contains(QStringLiteral("transmitter=0\n")));
        Window.reset();

        Window = LoaderWindow(Name);
        QVERIFY(!Find<TConversation>(*Window, "Conversation")->TransmitterOn());
        QVERIFY(Window->close());
        QCOMPARE(Answerer->Seen.size(), 2);
        QCOMPARE(Answerer->Unexpected, 0);
    }

    // The dump's view mode is that of the run before; a stored text that
    // names no mode leaves the design's.
    void dumpViewModeAcrossARestart_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("width");
        QTest::addColumn<int>("shownFormat");
        QTest::addColumn<int>("shownWidth");
        QTest::newRow("decimal, 16 bit") << "DezimalMnu" << "N16BitbreitMnu" << int(dfDecimal) << int(dw16Bit);
        QTest::newRow("ASCII, 8 bit") << "ASCIIMnu" << "N8BitbreitMnu" << int(dfASCII) << int(dw8Bit);
        QTest::newRow("hexadecimal, 16 bit") << "HexadezimalMnu" << "N16BitbreitMnu" << int(dfHexadecimal)
                                             << int(dw16Bit);
        QTest::newRow("stored nonsense") << "" << "" << int(dfHexadecimal) << int(dw8Bit);
    }
    void dumpViewModeAcrossARestart()
    {
        QFETCH(QString, format);
        QFETCH(QString, width);
        QFETCH(int, shownFormat);
        QFETCH(int, shownWidth);
        if (format.isEmpty()) {
            // Other choices first, so that the design's must come back.
            Find<QAction>(*Window, "ASCIIMnu")->trigger();
            Find<QAction>(*Window, "N16BitbreitMnu")->trigger();
        } else {
            Find<QMenu>(*Window, "AnsichtMnu")->findChild<QAction*>(format)->trigger();
            Find<QMenu>(*Window, "AnsichtMnu")->findChild<QAction*>(width)->trigger();
            QCOMPARE(int(Find<TDataDump>(*Window, "DumpView")->DataFormat()), shownFormat);
            QCOMPARE(int(Find<TDataDump>(*Window, "DumpView")->WordWidth()), shownWidth);
        }
        Window.reset();
        if (format.isEmpty()) {
            QSettings store(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
            store.setValue(QStringLiteral("Options/DumpFormat"), QStringLiteral("oktal"));
            store.setValue(QStringLiteral("Options/DumpWordWidth"), QStringLiteral("32"));
        }
        Window = LoaderWindow(Name);
        QCOMPARE(int(Find<TDataDump>(*Window, "DumpView")->DataFormat()), shownFormat);
        QCOMPARE(int(Find<TDataDump>(*Window, "DumpView")->WordWidth()), shownWidth);
        QCOMPARE(Find<QAction>(*Window, "DezimalMnu")->isChecked(), shownFormat == int(dfDecimal));
        QCOMPARE(Find<QAction>(*Window, "ASCIIMnu")->isChecked(), shownFormat == int(dfASCII));
        QCOMPARE(Find<QAction>(*Window, "HexadezimalMnu")->isChecked(), shownFormat == int(dfHexadecimal));
        QCOMPARE(Find<QAction>(*Window, "N16BitbreitMnu")->isChecked(), shownWidth == int(dw16Bit));
        QCOMPARE(Find<QAction>(*Window, "N8BitbreitMnu")->isChecked(), shownWidth == int(dw8Bit));
    }
};

QTEST_MAIN(TestEditLoop)
#include "tst_EditLoop.moc"
