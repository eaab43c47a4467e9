// The tool bar's requests to the telephone and the handling of replies and
// time-outs, with the loader window and a real qbp-server.

#include "LoaderLink.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

// Upper limit for a single wait. The QTRY macros and qWaitFor return as soon as their condition
// holds, so the large value costs time only when a test is about to fail.
constexpr int WaitMs = 30000;

// The mnemonic ampersand belongs to the text: timeOutEndsTheRequest compares these strings with
// the box's recorded buttons, so a changed accelerator fails there too.
const QString Abort = QStringLiteral("&Abbrechen");
const QString Retry = QStringLiteral("&Wiederholen");
const QString Ok = QStringLiteral("OK");
const QString NoAnswer = QStringLiteral("Keine Antwort des Gerätes!");
// In place of a status: the text of the error box.
const QString TheErrorText = QStringLiteral("<the error's text>");

} // namespace

// Each test sets up the telephone through Other, queues the answers to coming boxes in Answerer,
// clicks in Window, and then compares the status text, the operation state and the server's line
// state. QObject has to stay the first base, as moc requires. Window, Other and Answerer come from
// the second base and exist only between init() and cleanup().
class TestDeviceRequests : public QObject, TLoaderWithServer {
    Q_OBJECT
private:
    // Shared by all tests and rows, as it lives as long as the test object; a row that needs a
    // file writes it anew under the same name.
    QTemporaryDir Dir;

    bool ChannelFree(std::uint8_t channel) { return ChannelFreeFor(*Other, channel); }

    // Uploads a program through the window, which makes Run usable; one
    // without the identifier goes with Ignore, and the telephone refuses to
    // start it.
    [[nodiscard]] bool UploadThroughWindow(bool identifier)
    {
        // The answers are queued before the click, in the order in which the boxes come: first the
        // path for the file dialog, then, for the 300 bytes of 0x33 that lack the identifier, the
        // button of the question that follows.
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"),
                                       identifier ? ProgramImage(300) : QByteArray(300, '\x33')));
        if (!identifier)
            Answerer->Expect(QStringLiteral("&Ignorieren"));
        Find<QToolButton>(*Window, "OpenBtn")->click();
        // Waiting keeps the event loop running and gives false when the time is up. RunBtn is
        // looked at once, without another wait, so it has to be enabled by the time the status
        // reports the upload.
        return QTest::qWaitFor(
                   [this] {
                       return Window->StatusText().startsWith(QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
                   },
                   WaitMs)
            && Find<QToolButton>(*Window, "RunBtn")->isEnabled();
    }

    // Puts a program into the telephone's RAM through the other client.
    [[nodiscard]] bool LoadTelephone()
    {
        QSignalSpy received(Other.get(), &TQBP_AutoServ::OnReceive);
        if (!OpenedChannel(*Other, 0))
            return false;
        Other->SendBlock(QByteArray::fromHex("1201000800") + "SK7PRG");
        const bool answered = received.wait(WaitMs);
        ClosedChannel(*Other);
        return answered;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row cannot
    // rely on an upload or a setting made by the row before it.
    void init()
    {
        Start(QStringLiteral("tst-requests"));
    }

    void cleanup()
    {
        // Also runs after a failed test, and after closingTheWindowLetsTheLinkGo, which has
        // already reset Window; the teardown therefore has to cope with a null window.
        Stop();
    }

    void requestAndItsAnswer_data()
    {
        // programLoaded serves twice: it chooses the image that is uploaded for the run rows, and
        // it is the expected presence of running=1 at the end. The operation state travels as an
        // int, on both sides of the comparison.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("programLoaded");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("channelClosedAtOnce");
        QTest::addColumn<QString>("answer");
        const QString run = QStringLiteral("Starte Programm im K7...");
        QTest::newRow("run") << "RunBtn" << true << run << int(TK7MemLoaderFm::opRun) << true
                             << QStringLiteral("Programm wurde gestartet.");
        // The image without the identifier still makes RunBtn usable, so the refusal comes from
        // the telephone and not from a disabled button.
        QTest::newRow("run, refused") << "RunBtn" << false << run << int(TK7MemLoaderFm::opRun) << true
                                      << QStringLiteral("Programmstart verweigert (NAK).");
        // No early check of the channel here: with channelClosedAtOnce false, channel 0 is only
        // required to be free once the answer has been shown.
        QTest::newRow("reset") << "ResetBtn" << false << QStringLiteral("K7 Neustart...")
                               << int(TK7MemLoaderFm::opReset) << false << QStringLiteral("K7 hat Reset bestätigt.");
    }
    void requestAndItsAnswer()
    {
        QFETCH(QString, button);
        QFETCH(bool, programLoaded);
        QFETCH(QString, announced);
        QFETCH(int, waiting);
        QFETCH(bool, channelClosedAtOnce);
        QFETCH(QString, answer);
        // The name comes from the data row, so a misspelt one gives null; the check ends the test
        // before the pointer is used.
        auto* toolButton = Window->findChild<QToolButton*>(button);
        QVERIFY(toolButton);
        // Run is usable after an upload; replies to these requests leave the
        // tool buttons as they were.
        if (toolButton == Find<QToolButton>(*Window, "RunBtn"))
            QVERIFY(UploadThroughWindow(programLoaded));
        // The telephone takes its time, so that the window is seen waiting.
        Other->Configure(QStringLiteral("delay=300"));
        // The spy has to exist before the click, or an opening reported during the click would be
        // missed and the wait for a count of 1 would run out.
        QSignalSpy opened(Find<TQBP_AutoServ>(*Window, "QBP"), &TDeviceLink::OnChannel);
        toolButton->click();
        // Only the state is polled. The announcement is then compared once, so it must already be
        // in place when the state changes, and the delay of 300 keeps the answer from replacing it
        // first.
        QTRY_COMPARE_WITH_TIMEOUT(int(Window->OperationState()), waiting, WaitMs);
        QCOMPARE(Window->StatusText(), announced);
        // Asked before the window's channel is open, the other client could take it first.
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, WaitMs);
        if (channelClosedAtOnce)
            QTRY_VERIFY_WITH_TIMEOUT(ChannelFree(0), WaitMs);
        // Here the status is polled and the state is compared once: the window has to be idle
        // again at the moment it shows the answer.
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), answer, WaitMs);
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(ChannelFree(0));
        // True for both run rows, whose upload enabled the button, and false for the reset row,
        // which uploads nothing.
        QCOMPARE(Find<QToolButton>(*Window, "RunBtn")->isEnabled(), toolButton == Find<QToolButton>(*Window, "RunBtn"));
        QVERIFY(Find<QToolButton>(*Window, "ResetBtn")->isEnabled()
                && Find<QToolButton>(*Window, "AusBtn")->isEnabled());
        // Expected only in the "run" row; a refused start and a reset must both leave the line
        // out. The newline in the search text makes the whole value match, not just its beginning.
        QCOMPARE(Other->LineState().contains(QStringLiteral("running=1\n")), programLoaded);
    }

    // Power off awaits nothing, whether the telephone is still on or already
    // off: a second click brings no time-out.
    void powerOffAwaitsNothing()
    {
        // Watches the window's own link through both halves of the test, so the count at the end
        // covers the first reset, the power-offs and the last reset together.
        QSignalSpy timedOut(Find<TQBP_AutoServ>(*Window, "QBP"), &TQBP_AutoServ::OnTimeOut);
        // A reset awaiting its answer stays awaited across the power-off,
        // and its answer is still taken as the reset's. It comes late enough
        // for the power-off to have gone before it.
        Other->Configure(QStringLiteral("delay=1000 timeout=3000"));
        // The delay of 1000 stays below the time-out of 3000, so this reset is answered late but
        // does not time out.
        Find<QToolButton>(*Window, "ResetBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->OperationState(), TK7MemLoaderFm::opReset, WaitMs);
        Find<QToolButton>(*Window, "AusBtn")->click();
        QCOMPARE(Window->StatusText(), QStringLiteral("K7 wird abgeschaltet..."));
        // Polled, not compared once, because the state may pass through another value while the
        // power-off is being sent; what counts is that it comes back to the awaited reset.
        QTRY_COMPARE_WITH_TIMEOUT(Window->OperationState(), TK7MemLoaderFm::opReset, WaitMs);
        // Once the power-off has reached the telephone, the channel is free
        // while the reset's answer is still to come.
        QTRY_VERIFY_WITH_TIMEOUT(Other->LineState().contains(QStringLiteral("power=0\n")), WaitMs);
        QVERIFY(ChannelFree(0));
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);

        // The telephone is still off from the first half, so this is the click on one that cannot
        // answer. The short time-out of 200 would soon show up in timedOut if the window did wait
        // for a reply.
        Other->Configure(QStringLiteral("timeout=200 delay=0"));
        QSignalSpy opened(Find<TQBP_AutoServ>(*Window, "QBP"), &TDeviceLink::OnChannel);
        Find<QToolButton>(*Window, "AusBtn")->click();
        QCOMPARE(Window->StatusText(), QStringLiteral("K7 wird abgeschaltet..."));
        // Compared straight after the click, without polling: a power-off on its own must not
        // leave a request pending.
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        // The opening is awaited first, since a channel that is not yet open would also look free
        // and the next check would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(ChannelFree(0), WaitMs);
        // The line answers in order: by the answer to a reset sent after
        // them, whatever the power-offs brought has come.
        Answerer->ExpectAfter([this] { Other->Configure(QStringLiteral("power=1")); }, Retry);
        // The telephone is off, so the first sending times out. The queued step switches it on
        // while the box is up, and Retry then gets the answer.
        Find<QToolButton>(*Window, "ResetBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        // One time-out and one box, both from the last reset's first sending; a power-off that
        // awaited a reply would raise the counts to two or more.
        QCOMPARE(timedOut.count(), 1);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Unexpected, 0);
    }

    // Given up in the time-out box, or not sent again because another program
    // took the channel meanwhile: the request ends, and the buttons that an
    // opened file disabled are usable again (RunBtn stays as it was).
    void timeOutEndsTheRequest_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("channelTaken");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("status");
        // One box only: the time-out is answered with Abort and the request ends with the status
        // of a cancelled action.
        QTest::newRow("abort") << "ResetBtn" << false << QStringList{Abort} << QStringLiteral("Aktion abgebrochen.");
        // Run has let channel 0 go at once.
        QTest::newRow("retry, channel taken, abort") << "RunBtn" << true << QStringList{Retry, Abort}
                                                     << QStringLiteral("Verbindung konnte nich hergestellt werden!");
    }
    void timeOutEndsTheRequest()
    {
        QFETCH(QString, button);
        QFETCH(bool, channelTaken);
        QFETCH(QStringList, answers);
        QFETCH(QString, status);
        auto* trigger = Window->findChild<QToolButton*>(button);
        QVERIFY(trigger);
        if (trigger == Find<QToolButton>(*Window, "RunBtn"))
            QVERIFY(UploadThroughWindow(true));
        // Switched off only after the upload, which needs a telephone that replies. From here on
        // requests stay unanswered and the time-out of 200 brings the box soon.
        Other->Configure(QStringLiteral("power=0 timeout=200"));
        // Channel 0 is taken while the time-out box is up, not before: taken earlier, it would
        // already stop the first sending and the time-out would not come.
        if (channelTaken)
            Answerer->ExpectAfter([this] { (void)OpenedChannel(*Other, 0); }, answers.first());
        else
            Answerer->Expect(answers.first());
        // For the abort row sliced(1) is empty and nothing more is queued; for the retry row it
        // adds Abort as the answer to the second box.
        for (const QString& answer : answers.sliced(1))
            Answerer->Expect(answer);
        trigger->click();
        // The channel-taken box is asked after the status says so: wait for
        // its answer, not only for the status.
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), status, WaitMs);
        // The number of boxes is checked before they are indexed: a failed QCOMPARE leaves the
        // function, so Seen[0] and Seen[1] below are not read past the end.
        QCOMPARE(Answerer->Seen.size(), answers.size());
        QCOMPARE(Answerer->Seen[0].Text, NoAnswer);
        QCOMPARE(Answerer->Seen[0].Buttons, QStringList({Abort, Retry}));
        if (channelTaken)
            QCOMPARE(Answerer->Seen[1].Text, ChannelHolderText(*Other, 0));
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(Find<QToolButton>(*Window, "ResetBtn")->isEnabled());
        QVERIFY(Find<QToolButton>(*Window, "AusBtn")->isEnabled());
        QCOMPARE(Find<QToolButton>(*Window, "RunBtn")->isEnabled(), trigger == Find<QToolButton>(*Window, "RunBtn"));
        // Other still holds channel 0 from the step queued above and has to give it back before
        // the check that the window left the channel free.
        if (channelTaken)
            ClosedChannel(*Other);
        QVERIFY(ChannelFree(0));
    }

    // Retry after a time-out sends the same request again on its channel:
    // the telephone, switched on while the box was up, answers it then.
    void timeOutRetrySendsTheRequestAgain_data()
    {
        // The channel is the one that must be free again after the answer: 0 for run and reset, 3
        // for the two requests of the frequency page.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("telephone"); // a line of its state afterwards; empty: none to check
        QTest::newRow("run") << "RunBtn" << 0 << QStringLiteral("Programm wurde gestartet.") << "running=1";
        QTest::newRow("reset") << "ResetBtn" << 0 << QStringLiteral("K7 hat Reset bestätigt.") << "";
        QTest::newRow("frequency") << "SendFreqBtn" << 3 << QStringLiteral("K7 hat bestätigt.") << "divider=0";
        QTest::newRow("transmitter on") << "TXEinAusBtn" << 3 << QStringLiteral("K7 hat bestätigt.")
                                        << "transmitter=1";
    }
    void timeOutRetrySendsTheRequestAgain()
    {
        QFETCH(QString, button);
        QFETCH(int, channel);
        QFETCH(QString, answer);
        QFETCH(QString, telephone);
        // Done in each row while the telephone is still on; RunBtn needs it, and after the next
        // line an upload would get no replies.
        QVERIFY(UploadThroughWindow(true));
        Other->Configure(QStringLiteral("power=0 timeout=200"));
        QSignalSpy timedOut(Find<TQBP_AutoServ>(*Window, "QBP"), &TQBP_AutoServ::OnTimeOut);
        Answerer->ExpectAfter([this] { Other->Configure(QStringLiteral("power=1")); }, Retry);
        Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(Find<QWidget>(*Window, "FrqCalcSheet"));
        // Looked up as QAbstractButton, so that the same line finds the tool buttons and whatever
        // kind of button the frequency page uses.
        auto* trigger = Window->findChild<QAbstractButton*>(button);
        QVERIFY(trigger);
        trigger->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), answer, WaitMs);
        // Exactly one time-out and one box: the first sending went unanswered and the repeated one
        // was answered. A second time-out would have brought a box with no answer queued.
        QCOMPARE(timedOut.count(), 1);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text, NoAnswer);
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(ChannelFree(std::uint8_t(channel)));
        // The search text is completed to a whole line, so "running=1" is looked for as
        // "running=1" plus a newline. The reset row leaves the column empty and skips the check.
        if (!telephone.isEmpty())
            QVERIFY(Other->LineState().contains(telephone + QLatin1Char('\n')));
    }

    void channelHeldByAnotherClient()
    {
        // Other must hold the channel before the click, so that the request fails at opening and
        // brings the information box instead of a time-out.
        QVERIFY(OpenedChannel(*Other, 0));
        Answerer->Expect(Abort);
        Find<QToolButton>(*Window, "ResetBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Icon, QMessageBox::Information);
        // The answer counts as given before the conversation has necessarily finished with its
        // question, so the final status is read only once no question is open.
        QTRY_VERIFY_WITH_TIMEOUT(!Find<TConversation>(*Window, "Conversation")->OpenQuestion(), WaitMs);
        QCOMPARE(Window->StatusText(), QStringLiteral("Verbindung konnte nich hergestellt werden!"));

        // Other has held channel 0 since the start of the test and lets it go while the box is up,
        // so Retry can open it. Seen keeps the box of the first round, hence the total of two
        // below.
        Answerer->ExpectAfter([this] { ClosedChannel(*Other); }, Retry);
        Find<QToolButton>(*Window, "ResetBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        QCOMPARE(Answerer->Seen.size(), 2);
    }

    void connectionDialogOpensNothingElse()
    {
        // A text that the window does not set by itself here: finding it unchanged afterwards
        // shows that opening the dialog wrote no status.
        SetStatusText(*Window, QStringLiteral("vorher"));
        Find<QToolButton>(*Window, "ConSetupBtn")->click();
        QVERIFY(Other->LineState().contains(QStringLiteral("dialog=1\n")));
        QCOMPARE(Window->StatusText(), QStringLiteral("vorher"));
        QVERIFY(ChannelFree(0));
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
    }

    void linkErrorsGoToTheErrorReport_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("state");
        // The error text contains a part that varies, so the row carries TheErrorText as a marker,
        // and the comparison at the end puts the text of the box in its place.
        QTest::newRow("button") << "button" << TheErrorText << int(TK7MemLoaderFm::opIdle);
        // Retry finds the server gone: the request sent again ends there.
        QTest::newRow("time-out handler") << "timeout" << TheErrorText << int(TK7MemLoaderFm::opIdle);
    }
    void linkErrorsGoToTheErrorReport()
    {
        QFETCH(QString, where);
        QFETCH(QString, status);
        QFETCH(int, state);
        // The path lies in the test's own directory, where no file of this name is written, so the
        // window's link cannot start a server from it.
        Find<TQBP_AutoServ>(*Window, "QBP")->ServerProgram = Dir.filePath(QStringLiteral("missing-server"));
        if (where == QLatin1String("button")) {
            Answerer->Expect(Ok);
            Find<QToolButton>(*Window, "ResetBtn")->click();
        } else {
            Other->Configure(QStringLiteral("power=0 timeout=200"));
            // Runs while the time-out box is up. Both steps are needed: Disconnect ends the
            // working connection, and the new name keeps the repeated request from finding the
            // server that is still running for Other.
            Answerer->ExpectAfter(
                [this] {
                    Find<TQBP_AutoServ>(*Window, "QBP")->Disconnect();
                    Find<TQBP_AutoServ>(*Window, "QBP")->ServerName = Name + QStringLiteral("-gone");
                },
                Retry);
            Answerer->Expect(Ok);
            Find<QToolButton>(*Window, "ResetBtn")->click();
            QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        // The last box is the error in both rows: it is the only one after the button, and the
        // second one after the time-out box. The reference points into Seen and holds only while
        // no further box is recorded.
        const TModalAnswerer::TSeen& error = Answerer->Seen.last();
        QCOMPARE(error.Caption, QStringLiteral("Fehler"));
        QCOMPARE(error.Icon, QMessageBox::Critical);
        QCOMPARE(error.Buttons, QStringList({Ok}));
        // Only the text around the quoted name is compared, because the name differs between runs;
        // on failure the whole message is printed.
        QVERIFY2(error.Text.startsWith(QStringLiteral("Der QBP-Server \"")) && error.Text.endsWith(QStringLiteral("\" wurde nicht gefunden.")),
                 qPrintable(error.Text));
        QCOMPARE(Window->StatusText(), status == TheErrorText ? error.Text : status);
        QCOMPARE(int(Window->OperationState()), state);
    }

    void uploadThatCannotStartReportsTheFile()
    {
        Find<TQBP_AutoServ>(*Window, "QBP")->ServerProgram = Dir.filePath(QStringLiteral("missing-server"));
        // The file exists and holds a proper image, so the failure reported below comes from the
        // link and not from reading the file.
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), ProgramImage(50)));
        Answerer->Expect(Ok);
        Find<QToolButton>(*Window, "OpenBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        // Two answers were queued but one box was recorded: the file dialog uses up an answer
        // without appearing in Seen, so Seen[0] is the error box.
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text, QStringLiteral("Konnte SK7-Programm nicht öffnen!"));
        QCOMPARE(Window->StatusText(), QStringLiteral("Konnte SK7-Programm nicht öffnen!"));
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        // An error in the open sequence leaves the telephone's requests off,
        // as choosing the file made them.
        QVERIFY(!Find<QToolButton>(*Window, "RunBtn")->isEnabled());
        QVERIFY(!Find<QToolButton>(*Window, "ResetBtn")->isEnabled());
        QVERIFY(!Find<QToolButton>(*Window, "AusBtn")->isEnabled());
    }

    // Every command of the tool bar has a key, which reaches it from the
    // dump and from the fields of the frequency page alike, where it types
    // nothing; Enter in those fields keeps its own meaning.
    void keysReachTheirCommands_data()
    {
        // "before" names the preparation: nothing, a finished upload, a queued file choice, or an
        // upload still under way. "effect" is read in three ways: with an equals sign it is a line
        // of the server's state, "Telefon wählen" is the title of a dialog, and the rest is the
        // beginning of a status text.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("effect");
        const QKeySequence reset(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
        const QKeySequence run(Qt::Key_F9);
        const QString reseted = QStringLiteral("K7 hat Reset bestätigt.");
        const QString started = QStringLiteral("Programm wurde gestartet.");
        const QString loaded = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
        QTest::newRow("Reset from the dump") << "DumpView" << reset << "" << reseted;
        QTest::newRow("Reset from RxFreqEdit") << "RxFreqEdit" << reset << "" << reseted;
        QTest::newRow("Ausschalten from ATeilerEdit")
            << "ATeilerEdit" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X) << "" << "power=0";
        QTest::newRow("Starten from the dump") << "DumpView" << run << "upload" << started;
        QTest::newRow("Starten from TXPowerEdit") << "TXPowerEdit" << run << "upload" << started;
        QTest::newRow("Verbindung from NTeilerEdit")
            << "NTeilerEdit" << QKeySequence(Qt::CTRL | Qt::Key_Comma) << "" << "dialog=1";
        QTest::newRow("Telefon wählen from RxFreqEdit")
            << "RxFreqEdit" << QKeySequence(Qt::CTRL | Qt::Key_L) << "" << "Telefon wählen";
        QTest::newRow("Öffnen from TXPowerEdit") << "TXPowerEdit" << QKeySequence(QKeySequence::Open) << "file" << loaded;
        QTest::newRow("Erneut laden from RxFreqEdit") << "RxFreqEdit" << QKeySequence(Qt::Key_F5) << "upload" << loaded;
        QTest::newRow("Abbrechen from TXPowerEdit")
            << "TXPowerEdit" << QKeySequence(Qt::Key_Escape) << "slow upload" << "Aktion abgebrochen.";
        QTest::newRow("Enter in TXPowerEdit sets the power")
            << "TXPowerEdit" << QKeySequence(Qt::Key_Return) << "" << "K7 hat bestätigt.";
        QTest::newRow("Enter in RxFreqEdit moves on")
            << "RxFreqEdit" << QKeySequence(Qt::Key_Return) << ""
            << "Einstellung des A-Teilers (Anteil mit Vorteiler 65)";
    }
    void keysReachTheirCommands()
    {
        QFETCH(QString, place);
        QFETCH(QKeySequence, key);
        QFETCH(QString, before);
        QFETCH(QString, effect);
        // Long enough for the slow upload to be still running when Escape is pressed: at least two
        // blocks are waited for, and plenty must remain after them.
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("keys.sk7"), ProgramImage(30719));
        if (before == QLatin1String("upload"))
            QVERIFY(UploadThroughWindow(true));
        else if (before == QLatin1String("file"))
            Answerer->Expect(file);
        // Filled by the queued step while the dialog is up, since its title can only be read
        // before CloseBox ends it. The step captures the variable by reference, so it has to live
        // until the end of the test.
        QString asked;
        if (effect == QStringLiteral("Telefon wählen"))
            Answerer->ExpectAfter([&asked] { asked = QApplication::activeModalWidget()->windowTitle(); },
                                  TModalAnswerer::CloseBox);

        // Shortcuts and keyboard focus work only in an active window, and activation may take a
        // while on the desktop; without this wait the key could go nowhere.
        QApplication::setActiveWindow(Window.get());
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
        // A widget on a hidden tab page cannot take the focus, so the page with the fields is
        // brought to the front first.
        if (place != QLatin1String("DumpView"))
            Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(Find<QWidget>(*Window, "FrqCalcSheet"));
        auto* focus = Find<QWidget>(*Window, place.toLatin1().constData());
        QVERIFY(focus);
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        // Null when the focus widget is not a line edit; the comparison of the typed text is then
        // skipped.
        auto* field = qobject_cast<QLineEdit*>(focus);
        const QString typed = field ? field->text() : QString();
        // Started after the focus has been set, so that the upload is still young when the key
        // comes. Two acknowledged blocks show that it is really running, not just being prepared.
        if (before == QLatin1String("slow upload")) {
            Other->Configure(QStringLiteral("delay=5"));
            Window->OpenProgramFile(file);
            QTRY_VERIFY_WITH_TIMEOUT(Find<TConversation>(*Window, "Conversation")->AcknowledgedBlocks() >= 2, WaitMs);
        }
        // Clears what the preparation left behind. In the "Erneut laden" row the first upload has
        // already shown the very text that is expected, and the wait below would otherwise succeed
        // before the key did anything.
        SetStatusText(*Window, QStringLiteral("vorher"));

        QTest::keySequence(focus, key);
        // The order matters little except for the last branch, which takes each effect that is
        // neither a state line nor the dialog's title and accepts a longer status that begins with
        // it.
        if (effect.contains(QLatin1Char('=')))
            QTRY_VERIFY_WITH_TIMEOUT(Other->LineState().contains(effect + QLatin1Char('\n')), WaitMs);
        else if (effect == QStringLiteral("Telefon wählen"))
            QTRY_COMPARE_WITH_TIMEOUT(asked, effect, WaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(Window->StatusText().startsWith(effect), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(Answerer->Unexpected, 0);
        // The key must act as a command and not as input, so the field has to hold the same text
        // as before it was pressed.
        if (field)
            QCOMPARE(field->text(), typed);
    }

    void closingTheWindowLetsTheLinkGo()
    {
        // The window's own link takes channel 0, and the refusal given to Other proves that it is
        // held; without that, the success at the end would say nothing.
        QVERIFY(OpenedChannel(*Find<TQBP_AutoServ>(*Window, "QBP"), 0));
        QVERIFY(!OpenedChannel(*Other, 0));
        Window.reset();
        // Polled because the server learns of the closed connection only some time after the
        // window is gone; the first attempts may still be refused.
        QTRY_VERIFY_WITH_TIMEOUT(OpenedChannel(*Other, 0), WaitMs);
    }
};

// The window needs a QApplication, which this macro creates before it runs the tests. The moc
// output is included after it because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(TestDeviceRequests)
#include "tst_DeviceRequests.moc"
