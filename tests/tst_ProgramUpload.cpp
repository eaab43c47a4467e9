// The program upload end to end: the loader window opens a program file and
// uploads it into a real qbp-server's simulated telephone.

#include "FakeQbpServer.h"
#include "LoaderLink.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QLocalServer>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>

namespace {

constexpr int WaitMs = 30000;

const QString Success = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
const QString Opening = QStringLiteral("Öffnen einer SK7-Binärdatei...");
const QString NoAnswer = QStringLiteral("Keine Antwort des Gerätes!");
const QString Abort = QStringLiteral("&Abbrechen");
const QString Retry = QStringLiteral("&Wiederholen");
const QString Ignore = QStringLiteral("&Ignorieren");
const QString Yes = QStringLiteral("&Ja");
const QString No = QStringLiteral("&Nein");

bool ButtonsEnabled(const TK7MemLoaderFm& window)
{
    return Find<QToolButton>(window, "RunBtn")->isEnabled() && Find<QToolButton>(window, "ResetBtn")->isEnabled()
        && Find<QToolButton>(window, "AusBtn")->isEnabled();
}

bool ButtonsDisabled(const TK7MemLoaderFm& window)
{
    return !Find<QToolButton>(window, "RunBtn")->isEnabled() && !Find<QToolButton>(window, "ResetBtn")->isEnabled()
        && !Find<QToolButton>(window, "AusBtn")->isEnabled();
}

} // namespace

class TestProgramUpload : public QObject, TLoaderWithServer {
    Q_OBJECT
private:
    QTemporaryDir Dir;

    // Opens the program file through the open button; answers queued before
    // are used by the boxes that follow.
    void OpenProgram(const QByteArray& image, const QStringList& answers = {})
    {
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image));
        for (const QString& answer : answers)
            Answerer->Expect(answer);
        Find<QToolButton>(*Window, "OpenBtn")->click();
    }

    bool ChannelZeroFree() { return ChannelFreeFor(*Other, 0); }

private slots:
    void init()
    {
        Start(QStringLiteral("tst-upload"));
    }

    void cleanup()
    {
        Stop();
    }

    void uploadsTheWholeImage_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blocks");
        QTest::newRow("1 byte") << 1 << 1;
        QTest::newRow("251 bytes") << 251 << 1;
        QTest::newRow("252 bytes") << 252 << 2;
        QTest::newRow("600 bytes") << 600 << 3;
        QTest::newRow("30719 bytes") << 30719 << 123;
    }
    void uploadsTheWholeImage()
    {
        QFETCH(int, size);
        QFETCH(int, blocks);
        const QByteArray image = ProgramImage(size);
        QSignalSpy progress(Find<QProgressBar>(*Window, "ProgressBar"), &QProgressBar::valueChanged);
        // The one-byte file lacks the identifier: Ignore lets it go.
        OpenProgram(image, size < 6 ? QStringList{Ignore} : QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        // The figures behind the success text name the whole image.
        QCOMPARE(LoadedBytes(*Window), size);
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(!Find<QProgressBar>(*Window, "ProgressBar")->isVisible());
        QCOMPARE(Find<QProgressBar>(*Window, "ProgressBar")->maximum(), 0x0800 + size);
        QVERIFY(ButtonsEnabled(*Window));
        // The bar moved with each block the telephone acknowledged, up to the whole image.
        QCOMPARE(progress.count(), blocks);
        QCOMPARE(progress.last().at(0).toInt(), 0x0800 + size);
        QVERIFY(ChannelZeroFree());
        const QByteArray ram = TelephoneRam(*Other);
        QCOMPARE(ram.mid(0x0800, size), image);
        QCOMPARE(ram.mid(0x0800 + size), QByteArray(0x8000 - 0x0800 - size, '\0'));
        QCOMPARE(Answerer->Unexpected, 0);
    }

    void refusedBlockStopsTheUpload()
    {
        Other->Configure(QStringLiteral("refuse=2"));
        const QByteArray image = ProgramImage(600);
        OpenProgram(image);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), QStringLiteral("Übertragung abgelehnt / gescheitert."), WaitMs);
        // How far it came: the first block, of all 600 bytes.
        QCOMPARE(LoadedBytes(*Window), 251);
        QVERIFY2(Window->StatusText().contains(QStringLiteral(" 251\u00A0von\u00A0600\u00A0Bytes in ")), qPrintable(Window->StatusText()));
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        // The upload is over: no cancel button; the bar stays where the
        // telephone refused, until a later upload ends.
        QVERIFY(Find<QProgressBar>(*Window, "ProgressBar")->isVisible());
        QVERIFY(!Find<QPushButton>(*Window, "AbbrechenBtn")->isVisible());
        QCOMPARE(Find<QProgressBar>(*Window, "ProgressBar")->value(), 0x0800 + 251);
        QVERIFY(ButtonsEnabled(*Window));
        QVERIFY(ChannelZeroFree());
        const QByteArray ram = TelephoneRam(*Other);
        QCOMPARE(ram.mid(0x0800, 251), image.left(251));
        QCOMPARE(ram.mid(0x0800 + 251), QByteArray(0x8000 - 0x0800 - 251, '\0'));

        Other->Configure(QStringLiteral("refuse=0"));
        OpenProgram(image);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QVERIFY(!Find<QProgressBar>(*Window, "ProgressBar")->isVisible());
    }

    void missingReplyRetrySendsTheSameBlock_data()
    {
        QTest::addColumn<int>("block");
        QTest::newRow("first block") << 1;
        QTest::newRow("middle block") << 2;
        QTest::newRow("last block") << 3;
    }
    void missingReplyRetrySendsTheSameBlock()
    {
        QFETCH(int, block);
        Other->Configure(QStringLiteral("timeout=300 drop=%1").arg(block));
        const QByteArray image = ProgramImage(600);
        OpenProgram(image, {Retry});
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text, NoAnswer);
        QCOMPARE(Answerer->Seen[0].Caption, QStringLiteral("Information"));
        QCOMPARE(Answerer->Seen[0].Icon, QMessageBox::Information);
        QCOMPARE(Answerer->Seen[0].Buttons, QStringList({Abort, Retry}));
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 600), image);
        QVERIFY(ButtonsEnabled(*Window));
    }

    void missingReplyAbortEndsTheUpload()
    {
        Other->Configure(QStringLiteral("timeout=300 drop=1"));
        OpenProgram(ProgramImage(600), {Abort});
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), QStringLiteral("Aktion abgebrochen."), WaitMs);
        QCOMPARE(LoadedBytes(*Window), 0);
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(!Find<QProgressBar>(*Window, "ProgressBar")->isVisible());
        QVERIFY(!Find<QToolButton>(*Window, "RunBtn")->isEnabled());
        QVERIFY(Find<QToolButton>(*Window, "ResetBtn")->isEnabled());
        QVERIFY(Find<QToolButton>(*Window, "AusBtn")->isEnabled());
        QVERIFY(ChannelZeroFree());
    }

    void missingIdentificationRetryAsksAgain()
    {
        Other->Configure(QStringLiteral("timeout=300 power=0"));
        const QByteArray image = ProgramImage(300);
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image));
        Answerer->ExpectAfter([this] { Other->Configure(QStringLiteral("power=1")); }, Retry);
        Find<QToolButton>(*Window, "OpenBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text, NoAnswer);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 300), image);
    }

    void wrongDeviceType_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::newRow("another device type") << QStringLiteral("type=123");
        QTest::newRow("identification reply too short") << QStringLiteral("shortid=1");
    }
    void wrongDeviceType()
    {
        QFETCH(QString, settings);
        // An earlier K7 reply leaves "455" in the reply buffer; it must not count.
        OpenProgram(ProgramImage(40));
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        Other->Configure(settings);

        OpenProgram(ProgramImage(40), {Abort});
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered() && Window->OperationState() == TK7MemLoaderFm::opIdle, WaitMs);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text,
                 QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!\n"
                                "(Der Gerätetyp in der Seriennummer lautet nicht \"455\")."));
        QCOMPARE(Answerer->Seen[0].Icon, QMessageBox::Information);
        QCOMPARE(Answerer->Seen[0].Buttons, QStringList({Abort, Ignore}));
        QCOMPARE(Window->StatusText(), Opening);
        QVERIFY(ButtonsDisabled(*Window));
        QVERIFY(!Find<QProgressBar>(*Window, "ProgressBar")->isVisible());
        // Abort lets channel 0 go: another QBP program may use it now.
        QVERIFY(ChannelZeroFree());

        const QByteArray image = ProgramImage(700);
        OpenProgram(image, {Ignore});
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 700), image);
    }

    void channelHeldByAnotherClient()
    {
        QVERIFY(OpenedChannel(*Other, 0));
        const QString refused = ChannelHolderText(*Other, 0);
        OpenProgram(ProgramImage(100), {Abort});
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(Window->StatusText(), QStringLiteral("Verbindung konnte nich hergestellt werden!"));
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text, refused);
        QCOMPARE(Answerer->Seen[0].Buttons, QStringList({Abort, Retry}));

        const QByteArray image = ProgramImage(100);
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image));
        Answerer->ExpectAfter([this] { ClosedChannel(*Other); }, Retry);
        Find<QToolButton>(*Window, "OpenBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(Answerer->Seen.size(), 2);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 100), image);
    }

    // An earlier request still awaiting its answer when a new upload starts
    // (F5 right after Reset or "Sender ein"): its answer ends that request
    // only; the new image arrives whole, and only then is it started.
    void earlierAnswerDuringANewUpload_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("reset") << "ResetBtn";
        QTest::newRow("transmitter on") << "TXEinAusBtn";
    }
    void earlierAnswerDuringANewUpload()
    {
        QFETCH(QString, control);
        const QByteArray first = ProgramImage(600);
        OpenProgram(first);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        Find<QAction>(*Window, "StartNachLadenMnu")->setChecked(true);
        Other->Configure(QStringLiteral("delay=150"));
        QByteArray second = ProgramImage(700);
        second[100] = '\x77';
        WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), second);
        QSignalSpy ends(Find<TConversation>(*Window, "Conversation"), &TConversation::Ended);

        Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(Find<QWidget>(*Window, "FrqCalcSheet"));
        QTest::mouseClick(Window->findChild<QAbstractButton*>(control), Qt::LeftButton);
        Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
        QTest::keyClick(Window.get(), Qt::Key_F5);
        QVERIFY(Find<TConversation>(*Window, "Conversation")->UploadUnderWay());
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("Programm wurde gestartet."), WaitMs);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, second.size()), second);
        QVERIFY(Other->LineState().contains(QStringLiteral("running=1\n")));
        // The earlier request, the upload and the start, each ended once and in that order.
        QCOMPARE(ends.size(), 3);
        QCOMPARE(ends.at(1).at(0).value<TWorkEnd>().Kind, TWorkEnd::Done);
        QCOMPARE(ends.at(1).at(0).value<TWorkEnd>().WorkKind, TWorkKind::Upload);
        QCOMPARE(Answerer->Unexpected, 0);
        Find<QAction>(*Window, "StartNachLadenMnu")->setChecked(false);
    }

    // The server ends while the time-out's box is up: the box goes, the
    // upload ends once, saying why and how far it came.
    void serverEndsAtTheTimeOutQuestion()
    {
        QProcess server;
        server.start(QbpServerProgram(), {QStringLiteral("--name"), Name, QStringLiteral("--drop"), QStringLiteral("2"),
                                          QStringLiteral("--timeout"), QStringLiteral("200")});
        QVERIFY(server.waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(ServerAnswers(Name), WaitMs);
        QSignalSpy ends(Find<TConversation>(*Window, "Conversation"), &TConversation::Ended);
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), ProgramImage(600)));
        Answerer->ExpectAfter(
            [&] {
                server.terminate();
                QVERIFY(QTest::qWaitFor(
                    [this] { return !Find<TConversation>(*Window, "Conversation")->UploadUnderWay(); }, WaitMs));
            },
            Abort);
        Find<QToolButton>(*Window, "OpenBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(Answerer->Seen.last().Text, NoAnswer);
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, WaitMs);
        QTest::qWait(100);
        QCOMPARE(ends.size(), 1);
        QVERIFY2(Window->StatusText().startsWith(QStringLiteral("Der QBP-Server wurde beendet. 251\u00A0von\u00A0600\u00A0Bytes in ")),
                 qPrintable(Window->StatusText()));
        QVERIFY(!Find<QProgressBar>(*Window, "ProgressBar")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, WaitMs);
    }

    void serverKilledDuringTheUpload()
    {
        // A server of the test's own, that leaves the third block unanswered.
        QProcess server;
        server.start(QbpServerProgram(), {QStringLiteral("--name"), Name, QStringLiteral("--drop"),
                                          QStringLiteral("3"), QStringLiteral("--timeout"), QStringLiteral("60000")});
        QVERIFY(server.waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(ServerAnswers(Name), WaitMs);
        QVERIFY(Find<TQBP_AutoServ>(*Window, "QBP")->LineState().contains(QStringLiteral("drop=3")));

        OpenProgram(ProgramImage(600));
        // Two blocks answered, the third on its way for good.
        QTRY_COMPARE_WITH_TIMEOUT(Find<TConversation>(*Window, "Conversation")->AcknowledgedBlocks(), 2, WaitMs);
        QCOMPARE(Find<TConversation>(*Window, "Conversation")->UploadAddress(), 0x0800 + 600);
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opUpload);
        Answerer->Expect(QStringLiteral("OK"));
        server.kill();
        QVERIFY(server.waitForFinished(WaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(Answerer->Seen.size(), 1, WaitMs);
        QCOMPARE(Answerer->Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(Answerer->Seen[0].Text, QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen."));
        QVERIFY(!Find<TQBP_AutoServ>(*Window, "QBP")->Connected());
        // The window ends the upload and says why.
        QCOMPARE(StatusBeforeFigures(*Window), QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen."));
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(!Find<QProgressBar>(*Window, "ProgressBar")->isVisible());
        QVERIFY(Find<QToolButton>(*Window, "ResetBtn")->isEnabled());
        QVERIFY(Find<QToolButton>(*Window, "AusBtn")->isEnabled());

        // The next request starts a new server and the loader works on.
        Find<QToolButton>(*Window, "ResetBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        const QByteArray image = ProgramImage(600);
        OpenProgram(image);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), Success, WaitMs);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 600), image);
        QCOMPARE(Answerer->Unexpected, 0);
        QLocalServer::removeServer(QbpSocketName(Name));
    }

    // A request made while an upload is under way ends the upload first,
    // visibly; the answer still due to it is the upload's and is dropped, so
    // each answer the window shows belongs to the request it names. Run asks
    // first, since it would start a half-loaded program.
    void requestDuringAnUpload_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("identifier"); // the image starts with "SK7PRG"
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("uploadEnds");
        QTest::addColumn<int>("answersAfterTheEnd"); // at least: the request's own; a new file has none, and the
                                                     // block on the line is answered before the upload's end
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("telephone"); // a line of its state at the end
        const QString channelRefused = QStringLiteral("Verbindung konnte nich hergestellt werden!");
        QTest::newRow("new file, its check box up while the answer comes")
            << "OpenBtn" << true << QStringList{Abort} << true << 0 << QStringLiteral("Aktion abgebrochen.")
            << int(TK7MemLoaderFm::opIdle)
            << "running=0";
        QTest::newRow("run, no: the upload goes on")
            << "RunBtn" << true << QStringList{No} << false << 1 << Success << int(TK7MemLoaderFm::opIdle)
            << "running=0";
        QTest::newRow("run, yes: the part loaded starts")
            << "RunBtn" << true << QStringList{Yes} << true << 1 << QStringLiteral("Programm wurde gestartet.")
            << int(TK7MemLoaderFm::opIdle) << "running=1";
        QTest::newRow("run, yes, without identifier: refused")
            << "RunBtn" << false << QStringList{Yes} << true << 1
            << QStringLiteral("Programmstart verweigert (NAK).") << int(TK7MemLoaderFm::opIdle) << "running=0";
        // Reset, power-off and the radio ask first, as a start does.
        QTest::newRow("reset, no: the upload goes on")
            << "ResetBtn" << true << QStringList{No} << false << 1 << Success << int(TK7MemLoaderFm::opIdle)
            << "running=0";
        QTest::newRow("reset") << "ResetBtn" << true << QStringList{Yes} << true << 1
                               << QStringLiteral("K7 hat Reset bestätigt.") << int(TK7MemLoaderFm::opIdle)
                               << "running=0";
        QTest::newRow("power off") << "AusBtn" << true << QStringList{Yes} << true << 0
                                   << QStringLiteral("K7 wird abgeschaltet...") << int(TK7MemLoaderFm::opIdle)
                                   << "power=0";
        QTest::newRow("transmitter on") << "TXEinAusBtn" << true << QStringList{Yes} << true << 1
                                        << QStringLiteral("K7 hat bestätigt.") << int(TK7MemLoaderFm::opIdle)
                                        << "transmitter=1";
        // The radio's status comes after the upload's end, and stays.
        QTest::newRow("frequency set") << "SendFreqBtn" << true << QStringList{Yes} << true << 1
                                       << QStringLiteral("K7 hat bestätigt.") << int(TK7MemLoaderFm::opIdle)
                                       << "divider=0";
        // Nothing reaches the radio, and nothing is awaited after the Abort.
        QTest::newRow("radio, channel held: retry, then abort")
            << "SendFreqBtn" << true << QStringList{Yes, Retry, Abort} << true << 0 << channelRefused
            << int(TK7MemLoaderFm::opIdle) << "divider=-1";
    }
    void requestDuringAnUpload()
    {
        QFETCH(QString, control);
        QFETCH(bool, identifier);
        QFETCH(QStringList, answers);
        QFETCH(bool, uploadEnds);
        QFETCH(int, answersAfterTheEnd);
        QFETCH(QString, status);
        QFETCH(int, state);
        QFETCH(QString, telephone);
        // The telephone takes its time, so that requests meet blocks on the line.
        Other->Configure(QStringLiteral("delay=20"));
        if (control == QLatin1String("SendFreqBtn") && answers.contains(Abort))
            QVERIFY(OpenedChannel(*Other, 3));
        const QByteArray image = identifier ? ProgramImage(30719) : QByteArray(30719, '\x33');
        OpenProgram(image, identifier ? QStringList{} : QStringList{Ignore});
        QTRY_VERIFY_WITH_TIMEOUT(Find<TConversation>(*Window, "Conversation")->AcknowledgedBytes() > 3 * 251, WaitMs);
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opUpload);

        // What the window shows after each answer of the link.
        struct TShown {
            QString Status;
            bool Uploading;
        };
        QList<TShown> shown;
        const auto record = [&] {
            shown.append({Window->StatusText(), Find<QProgressBar>(*Window, "ProgressBar")->isVisible()});
        };
        const QObject recorder; // the connections end with the test
        connect(Find<TQBP_AutoServ>(*Window, "QBP"), &TQBP_AutoServ::OnReceive, &recorder, record);
        connect(Find<TQBP_AutoServ>(*Window, "QBP"), &TQBP_AutoServ::OnTimeOut, &recorder, record);

        Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(Find<QWidget>(*Window, "FrqCalcSheet"));
        auto* trigger = Window->findChild<QAbstractButton*>(control);
        QVERIFY(trigger);
        const QByteArray second(30719, '\x5A'); // no identifier: its check box stays up while the answer comes
        if (control == QLatin1String("OpenBtn"))
            Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("second.sk7"), second));
        for (const QString& answer : answers)
            Answerer->Expect(answer);
        trigger->click();
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(Answerer->Unexpected, 0);
        // An upload that ends waits for the answers of its blocks on their way.
        QTRY_COMPARE_WITH_TIMEOUT(!Find<QProgressBar>(*Window, "ProgressBar")->isVisible(), uploadEnds, WaitMs);
        const auto afterTheEnd = [&] {
            return int(std::count_if(shown.begin(), shown.end(), [](const TShown& s) { return !s.Uploading; }));
        };
        // A request answered "Yes" awaits the answers of the blocks on their
        // way before the upload ends; answers read before the end may still
        // be on their way to the window.
        if (uploadEnds)
            QTRY_VERIFY_WITH_TIMEOUT(afterTheEnd() >= answersAfterTheEnd, WaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(afterTheEnd(), answersAfterTheEnd, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), status, WaitMs);
        QCOMPARE(int(Window->OperationState()), state);
        // A new file disables them until its upload answers; every other
        // request leaves them usable.
        const bool newFile = control == QLatin1String("OpenBtn");
        QCOMPARE(Find<QToolButton>(*Window, "ResetBtn")->isEnabled(), !newFile);
        QCOMPARE(Find<QToolButton>(*Window, "AusBtn")->isEnabled(), !newFile);
        QVERIFY(Other->LineState().contains(telephone + QLatin1Char('\n')));
        // However the upload ended, and the new request with it: channel 0 is free.
        QTRY_VERIFY_WITH_TIMEOUT(!Find<TConversation>(*Window, "Conversation")->Awaiting(), WaitMs);
        QVERIFY(ChannelZeroFree());
        // The question names how far the upload has come.
        if (control != QLatin1String("OpenBtn")) {
            // After the file check's box, when the file has no identifier.
            const TModalAnswerer::TSeen& asked = Answerer->Seen.at(identifier ? 0 : 1);
            QCOMPARE(asked.Caption, QStringLiteral("Warnung"));
            QVERIFY2(QRegularExpression(QStringLiteral("^Das SK7-Programm wird noch ins K7-Telefon übertragen "
                                                       "\\(\\d+\u00A0von\u00A030719\u00A0Bytes\\)\\.\\nÜbertragung abbrechen und "))
                         .match(asked.Text)
                         .hasMatch(),
                     qPrintable(asked.Text));
            QCOMPARE(asked.Buttons, QStringList({Yes, No}));
        }

        const QByteArray ram = TelephoneRam(*Other).mid(0x0800, 30719);
        if (!uploadEnds) {
            QCOMPARE(ram, image);
            return;
        }
        // The dropped answer sent nothing more, and what waited at the server
        // was dropped: the image stopped after a whole block, at least where
        // the figure said.
        int sent = 0;
        while (sent < 30719 && ram.mid(sent, 251) == image.mid(sent, 251))
            sent += 251;
        QVERIFY(sent < 30719);
        // A request awaited the blocks on their way: the figure is what the
        // telephone took. A new file's upload ends at once.
        const int acknowledged = Find<TConversation>(*Window, "Conversation")->AcknowledgedBytes();
        if (control == QLatin1String("OpenBtn"))
            QVERIFY2(sent >= acknowledged, qPrintable(QString::number(sent)));
        else
            QCOMPARE(sent, acknowledged);
        QCOMPARE(ram.left(sent), image.left(sent));
        QCOMPARE(ram.mid(sent), QByteArray(30719 - sent, '\0'));
        QVERIFY(!ram.contains(second.left(16)));
        // Only the request's own answer shows its text, and only at the end.
        if (uploadEnds && answersAfterTheEnd == 1 && control != QLatin1String("OpenBtn")) {
            QCOMPARE(shown.last().Status, status);
            QCOMPARE(int(std::count_if(shown.begin(), shown.end(), [&](const TShown& s) { return s.Status == status; })),
                     1);
        }
    }

    // The telephone's reply is stored before it is judged, also when it is
    // empty, too long, or arrives while nothing is awaited; a block that is
    // no byte string is no reply at all.
    void linkEndsDuringTheUpload_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("box"); // the error box's text; empty: none
        QTest::addColumn<QString>("status");
        const QString lost = QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen.");
        QTest::newRow("OnQuit") << "quit" << QString() << QStringLiteral("Der QBP-Server wurde beendet.");
        QTest::newRow("closed") << "close" << lost << lost;
        QTest::newRow("no frame behind the result") << "malformed" << lost << lost;
        QTest::newRow("answer cut off") << "truncated" << lost << lost;
        const QString silent = QStringLiteral("Der QBP-Server antwortet nicht (Block senden).");
        QTest::newRow("result never comes") << "silent" << silent << silent;
    }
    void linkEndsDuringTheUpload()
    {
        QFETCH(QString, how);
        QFETCH(QString, box);
        QFETCH(QString, status);
        // Answers the identification and the first block as a K7 would; the
        // second block meets the fault.
        TFakeQbpServer server([how, blocks = 0](const TQbpCall& call) mutable -> TFakeQbpServer::TReaction {
            const QByteArray done = TFakeQbpServer::Result(call);
            const auto answer = [&](const QByteArray& reply) {
                return done + TFakeQbpServer::Event(TQbpEventId::OnReceive, reply);
            };
            if (call.Operation == std::uint8_t(TQbpOperation::SendCommand))
                return {answer(QByteArray("\x06K455-004711")), false};
            if (call.Operation != std::uint8_t(TQbpOperation::SendBlock))
                return TFakeQbpServer::Usual(call);
            if (++blocks == 1)
                return {answer(QByteArray("\x06")), false};
            if (how == QLatin1String("quit"))
                return {done + TFakeQbpServer::Event(TQbpEventId::OnQuit), true};
            if (how == QLatin1String("close"))
                return {done, true};
            if (how == QLatin1String("malformed"))
                return {done + QByteArray(4, '\0'), false};
            if (how == QLatin1String("truncated"))
                return {done + TFakeQbpServer::Event(TQbpEventId::OnReceive, QByteArray("\x06")).left(5), true};
            return {QByteArray(), false};
        });
        QVERIFY(server.Listen(Name));
        Find<TQBP_AutoServ>(*Window, "QBP")->ConnectKind = ckRunningInstance;
        Find<TQBP_AutoServ>(*Window, "QBP")->CallTimeoutMs = 500;
        OpenProgram(ProgramImage(600), box.isEmpty() ? QStringList{} : QStringList{QStringLiteral("OK")});
        QTRY_COMPARE_WITH_TIMEOUT(StatusBeforeFigures(*Window), status, WaitMs);
        // How far the upload came: the first block.
        QCOMPARE(LoadedBytes(*Window), 251);
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(Answerer->Unexpected, 0);
        QCOMPARE(Answerer->Seen.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) {
            QCOMPARE(Answerer->Seen[0].Caption, QStringLiteral("Fehler"));
            QCOMPARE(Answerer->Seen[0].Text, box);
        }
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(!Find<QProgressBar>(*Window, "ProgressBar")->isVisible());
        QVERIFY(!Find<QPushButton>(*Window, "AbbrechenBtn")->isVisible());
        QVERIFY(Find<QToolButton>(*Window, "ResetBtn")->isEnabled());
        QVERIFY(Find<QToolButton>(*Window, "AusBtn")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!Find<TQBP_AutoServ>(*Window, "QBP")->Connected(), WaitMs);
        const QList<TQbpCall> calls = server.Calls();
        QCOMPARE(int(std::count_if(calls.begin(), calls.end(), [](const TQbpCall& call) {
                     return call.Operation == std::uint8_t(TQbpOperation::SendBlock);
                 })),
                 2);
    }

    // The connection button asks for the server's dialog beside the window,
    // not over it: the call carries the window's place on the screen.
    void connectionDialogBesideTheWindow()
    {
        TFakeQbpServer server;
        QVERIFY(server.Listen(Name));
        Find<TQBP_AutoServ>(*Window, "QBP")->ConnectKind = ckRunningInstance;
        Window->move(40, 60);
        Find<QToolButton>(*Window, "ConSetupBtn")->click();
        QCOMPARE(Answerer->Unexpected, 0);
        const QList<TQbpCall> calls = server.Calls();
        const auto dialog = std::find_if(calls.begin(), calls.end(), [](const TQbpCall& call) {
            return call.Operation == std::uint8_t(TQbpOperation::ShowConnectDialog);
        });
        QVERIFY(dialog != calls.end());
        QCOMPARE(DecodeWindowArgument(dialog->Argument), std::optional<QRect>(Window->frameGeometry()));
        QCOMPARE(Window->StatusText(), QString());
    }
};

QTEST_MAIN(TestProgramUpload)
#include "tst_ProgramUpload.moc"
