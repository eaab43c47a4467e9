// The conversation with the telephone, without a window, against a real
// qbp-server: every way a piece of work ends, what it says, how far an upload
// came, and that the channel is free afterwards.

#include "ServerLink.h"
#include "TestSupport.h"
#include "device/Conversation.h"
#include "rules/ProgramImage.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Limit in milliseconds for starting or ending the server and for each step of the work; a
// condition that holds earlier ends its wait.
constexpr int WaitMs = 20000;

} // namespace

// A single table-driven test runs each kind of work against a server of its own. StartServer()
// connects the conversation and a second client to it, and the handlers answer the conversation's
// questions and record its ends. endsOfWork() then starts the work, disturbs it where the row says
// so, and compares the recorded end with the row. Afterwards it checks through the second client
// what the telephone itself holds. cleanup() takes everything down, so no row sees the state of
// the one before.
class TestConversation : public QObject {
    Q_OBJECT

    QString Name;
    QProcess Server;
    // The conversation is given this link as a plain pointer, so the link must outlive it. The
    // order of these members sees to that on destruction, and cleanup() keeps the same order.
    std::unique_ptr<TQBP_AutoServ> Link;
    std::unique_ptr<TConversation> Conversation;
    // A second client of the same server. It sets the telephone up, occupies the channel and reads
    // line state and memory without going through the conversation under test.
    std::unique_ptr<TQBP_AutoServ> Other;
    QList<bool> Answers; // to the conversation's questions, in order
    QList<TQuestion> Asked;
    QList<TWorkEnd> Ends;
    // Taken inside the Ended handler, one entry for each entry in Ends. Read later, the figures
    // could already belong to the next piece of work.
    QList<qint64> AcknowledgedAtEnds;
    QList<TProgramHeld> HeldAtEnds; // what the telephone held as each work ended

    // Call it once at the start of a row, before any work: the handlers connected here fill the
    // lists the checks read. False when the server does not start or does not answer under its
    // name.
    [[nodiscard]] bool StartServer(const QStringList& options)
    {
        Name = UniqueServerName(QStringLiteral("tst-conversation"));
        if (!StartQbpServer(Server, Name, options, WaitMs))
            return false;
        Link = std::make_unique<TQBP_AutoServ>();
        Link->ServerName = Name;
        Link->ConnectKind = ckRunningInstance;
        Conversation = std::make_unique<TConversation>(Link.get());
        connect(Conversation.get(), &TConversation::Asked, this, [this](const TQuestion& question) {
            Asked << question;
            // Answers at once, from within the signal. Each question uses up one queued answer;
            // when none is left the answer is No, so an unforeseen question cannot leave the work
            // hanging and shows up in the count of Asked.
            Conversation->Answer(question.Id, !Answers.isEmpty() && Answers.takeFirst() ? TAnswer::Yes : TAnswer::No);
        });
        // Figures and end are copied together, at the moment the conversation reports the end.
        connect(Conversation.get(), &TConversation::Ended, this, [this](const TWorkEnd& end) {
            Ends << end;
            AcknowledgedAtEnds << Conversation->AcknowledgedBytes();
            HeldAtEnds << Conversation->ProgramHeld();
        });
        Other = OtherClient(Name);
        Other->ConnectKind = ckRunningInstance;
        return ServerAnswers(Name);
    }

    // Asked through the second client, so that a channel the conversation still holds counts as
    // taken.
    bool ChannelFree(std::uint8_t channel) { return ChannelFreeFor(*Other, channel); }

    // Looks the key up in the server's line state, which has one key=value on a line. The equals
    // sign is part of the comparison, so a key does not match a longer one that starts alike. For
    // "running" and the line "running=1", mid(8) gives "1". Empty when the key is missing.
    QString TelephoneValue(const QString& key)
    {
        for (const QString& line : Other->LineState().split(QLatin1Char('\n')))
            if (line.startsWith(key + QLatin1Char('=')))
                return line.mid(key.size() + 1);
        return QString();
    }

    // The text of the end without the figures behind it.
    static QString BeforeFigures(const QString& text)
    {
        // The figures depend on the time taken, so they are cut off before the text is compared.
        // The pattern fits "600 Bytes in " as well as "251 von 600 Bytes in ", with no-break
        // spaces between number and word, and takes the blank before them too. "Aktion
        // abgebrochen. 251 von 600 Bytes in ..." becomes "Aktion abgebrochen."; a text without
        // figures stays as it is.
        const qsizetype figures = text.indexOf(QRegularExpression(QStringLiteral(" \\d+(\u00A0von\u00A0\\d+)?\u00A0Bytes in ")));
        return figures < 0 ? text : text.left(figures);
    }

private slots:
    // Qt Test calls this after each row, also after a failed one. The conversation goes first
    // because it uses the link, and the clients go before their server.
    void cleanup()
    {
        Conversation.reset();
        Link.reset();
        Other.reset();
        Answers.clear();
        Asked.clear();
        Ends.clear();
        AcknowledgedAtEnds.clear();
        HeldAtEnds.clear();
        // The same QProcess starts the next row's server, so this one must have ended. In the row
        // where the server quits it has ended already.
        if (Server.state() != QProcess::NotRunning) {
            Server.terminate();
            Server.waitForFinished(WaitMs);
        }
    }

    void endsOfWork_data()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<QString>("work");      // upload (switched off), upload+run, run, reset, off, channel
        QTest::addColumn<QString>("meanwhile"); // done after the third block's answer: cancel, quit, reset, new upload
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The upload rows of 600 bytes know the exact count. Where the upload is interrupted on
        // the way the count depends on timing, and -1 asks just for a value between nothing and
        // all.
        QTest::addColumn<int>("acknowledged"); // -1: some, not all
        QTest::addColumn<bool>("channelFree");
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("running");

        const QStringList none;
        // Used by the rows that do something meanwhile, so that the upload is still running when
        // they do it.
        const QStringList slow{QStringLiteral("--delay"), QStringLiteral("5")};
        // Used by the rows in which the telephone leaves something unanswered, so that the
        // question to the user comes soon.
        const QStringList quickTimeOut{QStringLiteral("--timeout"), QStringLiteral("200")};
        const int whole = int(TProgramHeld::Whole);
        const int part = int(TProgramHeld::Part);
        const int unknown = int(TProgramHeld::Unknown);
        const QString loaded = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
        const QString cancelled = QStringLiteral("Aktion abgebrochen.");
        QTest::newRow("upload done") << none << "upload" << "" << QList<bool>{} << int(TWorkEnd::Done) << loaded
                                     << 600 << true << whole << "0";
        QTest::newRow("upload, then run") << none << "upload+run" << "" << QList<bool>{} << int(TWorkEnd::Done)
                                          << QStringLiteral("Programm wurde gestartet.") << 600 << true << whole << "1";
        // Block 1 was acknowledged and block 2 was not, so 251 of the 600 bytes count and the
        // telephone holds a part.
        QTest::newRow("block 2 refused") << QStringList{QStringLiteral("--refuse"), QStringLiteral("2")} << "upload" << ""
                                         << QList<bool>{} << int(TWorkEnd::Refused)
                                         << QStringLiteral("Übertragung abgelehnt / gescheitert.") << 251 << true << part
                                         << "0";
        QTest::newRow("block 2 unanswered, abort")
            << QStringList{QStringLiteral("--drop"), QStringLiteral("2")} + quickTimeOut << "upload" << ""
            << QList<bool>{false} << int(TWorkEnd::NoAnswer) << cancelled << 251 << true << part << "0";
        // The single Yes sends the block again and this time it is answered: a second question
        // would make Asked longer than answers.
        QTest::newRow("block 2 unanswered, retry")
            << QStringList{QStringLiteral("--drop"), QStringLiteral("2")} + quickTimeOut << "upload" << ""
            << QList<bool>{true} << int(TWorkEnd::Done) << loaded << 600 << true << whole << "0";
        // Nothing is acknowledged, yet the telephone is taken to hold a part, since a block had
        // been sent. The rows that stop at the identification leave this Unknown.
        QTest::newRow("block 1 unanswered, abort")
            << QStringList{QStringLiteral("--drop"), QStringLiteral("1")} + quickTimeOut << "upload" << ""
            << QList<bool>{false} << int(TWorkEnd::NoAnswer) << cancelled << 0 << true << part << "0";
        // A telephone switched off answers nothing: not even the identification.
        QTest::newRow("identification unanswered, abort")
            << quickTimeOut << "upload, switched off" << "" << QList<bool>{false} << int(TWorkEnd::NoAnswer)
            << cancelled << 0 << true << unknown << "0";
        // Abort at a telephone that is no K7 lets the channel go.
        QTest::newRow("no K7, abort") << QStringList{QStringLiteral("--type"), QStringLiteral("456")} << "upload" << ""
                                      << QList<bool>{false} << int(TWorkEnd::WrongDevice)
                                      << QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!\n"
                                                        "(Der Gerätetyp in der Seriennummer lautet nicht \"455\").")
                                      << 0 << true << unknown << "0";
        // Yes to the question about the device means to go on regardless, and the upload then ends
        // like any other.
        QTest::newRow("no K7, ignore") << QStringList{QStringLiteral("--type"), QStringLiteral("456")} << "upload" << ""
                                       << QList<bool>{true} << int(TWorkEnd::Done) << loaded << 600 << true << whole << "0";
        QTest::newRow("cancelled") << slow << "upload" << "cancel" << QList<bool>{} << int(TWorkEnd::Cancelled)
                                   << cancelled << -1 << true << part << "0";
        // The running value is left empty because the test returns before it would ask the ended
        // server for it.
        QTest::newRow("server quits") << slow << "upload" << "quit" << QList<bool>{} << int(TWorkEnd::ServerGone)
                                      << QStringLiteral("Der QBP-Server wurde beendet.") << -1 << true << part << "";
        // Asked first whether to end the upload, and answered yes.
        QTest::newRow("a reset during the upload") << slow << "upload" << "reset" << QList<bool>{true}
                                                   << int(TWorkEnd::Cancelled) << cancelled << -1 << true << part << "0";
        // No answer is queued because no question may come: a new upload ends the one under way by
        // itself, unlike the reset above.
        QTest::newRow("a new image during the upload") << slow << "upload" << "new upload" << QList<bool>{}
                                                       << int(TWorkEnd::Cancelled) << cancelled << -1 << true << part
                                                       << "0";
        QTest::newRow("start without a program") << none << "run" << "" << QList<bool>{} << int(TWorkEnd::Refused)
                                                 << QStringLiteral("Programmstart verweigert (NAK).") << 0 << true
                                                 << unknown << "0";
        QTest::newRow("reset") << none << "reset" << "" << QList<bool>{} << int(TWorkEnd::Done)
                               << QStringLiteral("K7 hat Reset bestätigt.") << 0 << true << unknown << "0";
        // Differs from the row above by its queued No. The test recognises it by that and switches
        // the telephone off first.
        QTest::newRow("reset unanswered, abort") << quickTimeOut << "reset" << "" << QList<bool>{false} << int(TWorkEnd::NoAnswer)
                                                 << cancelled << 0 << true << unknown << "0";
        QTest::newRow("power off") << none << "off" << "" << QList<bool>{} << int(TWorkEnd::Done)
                                   << QStringLiteral("K7 wird abgeschaltet...") << 0 << true << unknown << "0";
        // The text: the holder as the server names it, the same account too.
        QTest::newRow("channel taken") << none << "channel" << "" << QList<bool>{false} << int(TWorkEnd::ChannelTaken)
                                       << QStringLiteral("<holder>") << 0 << false << unknown << "0";
    }

    // Runs one row: prepare the telephone, start the work, wait for its end, then compare first
    // what the conversation reported and then what the telephone shows.
    void endsOfWork()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(QString, work);
        QFETCH(QString, meanwhile);
        QFETCH(QList<bool>, answers);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, acknowledged);
        QFETCH(bool, channelFree);
        QFETCH(int, held);
        QFETCH(QString, running);
        QVERIFY(StartServer(serverOptions));
        // Done before the work starts, so that already the first request stays unanswered.
        if (work.endsWith(QLatin1String("switched off")) || (work == QLatin1String("reset") && answers == QList<bool>{false}))
            Other->Configure(QStringLiteral("power=0"));
        if (work == QLatin1String("channel")) {
            // The second client takes channel 0 first, so the conversation finds it held; the
            // expected text is then read from the server.
            QVERIFY(OpenedChannel(*Other, 0));
            text = ChannelHolderText(*Other, 0);
        }
        Answers = answers;
        // An image of 600 bytes would be through too soon for an action after the third block, so
        // rows with one send a much larger image.
        const bool large = !meanwhile.isEmpty();
        const QByteArray image = ProgramImage(large ? 30719 : 600);
        const TByteArray bytes(image.begin(), image.end());

        if (large) {
            connect(Conversation.get(), &TConversation::UploadChanged, this, [&] {
                // UploadChanged comes for other changes as well. The action belongs to the one
                // state where three blocks are acknowledged and the upload still runs.
                if (Conversation->AcknowledgedBlocks() != 3 || !Conversation->UploadUnderWay())
                    return;
                if (meanwhile == QLatin1String("cancel"))
                    Conversation->Cancel();
                else if (meanwhile == QLatin1String("quit"))
                    // Once the next block is on its way, as a user's SIGTERM would come.
                    QTimer::singleShot(0, &Server, &QProcess::terminate);
                else if (meanwhile == QLatin1String("reset"))
                    Conversation->Reset();
                else
                    Conversation->StartUpload(TByteArray(bytes.begin(), bytes.begin() + 300), ProgramMemoryType);
            });
        }
        // The channel row is an upload too: it has to fail at the occupied channel. "upload+run"
        // and "upload, switched off" also begin here.
        if (work.startsWith(QLatin1String("upload")) || work == QLatin1String("channel"))
            Conversation->StartUpload(bytes, ProgramMemoryType);
        else if (work == QLatin1String("run"))
            Conversation->Run();
        else if (work == QLatin1String("reset"))
            Conversation->Reset();
        else
            Conversation->PowerOff();
        // The wait runs the event loop, and in it the questions are answered and the end is
        // recorded.
        QTRY_VERIFY_WITH_TIMEOUT(!Ends.isEmpty(), WaitMs);
        if (work == QLatin1String("upload+run")) {
            // The upload must have succeeded before the run is tried. Its records are then
            // cleared, so that the checks below see the end of the run as the first one.
            QCOMPARE(Ends.first().Kind, TWorkEnd::Done);
            Ends.clear();
            AcknowledgedAtEnds.clear();
            HeldAtEnds.clear();
            Conversation->Run();
            QTRY_VERIFY_WITH_TIMEOUT(!Ends.isEmpty(), WaitMs);
        }

        const TWorkEnd& end = Ends.first();
        QCOMPARE(int(end.Kind), kind);
        QCOMPARE(BeforeFigures(end.Text), text);
        // Together with the next check: exactly as many questions as the row foresees, and each
        // queued answer used.
        QCOMPARE(Asked.size(), answers.size());
        QVERIFY(Answers.isEmpty());
        // Copied from the first end, the upload's own; a reset or new upload made meanwhile adds a
        // second entry later.
        const qint64 taken = AcknowledgedAtEnds.first();
        if (acknowledged < 0) {
            QVERIFY(taken > 0 && taken < image.size());
            // An upload that did not finish says how far it came.
            QVERIFY2(end.Text.contains(QStringLiteral(" %1\u00A0von\u00A0%2\u00A0Bytes in ").arg(taken).arg(image.size())),
                     qPrintable(end.Text));
        } else {
            QCOMPARE(taken, qint64(acknowledged));
        }
        // As the work ended: a new image's upload may have ended since.
        QCOMPARE(int(HeldAtEnds.first()), held);
        if (meanwhile == QLatin1String("quit")) {
            // With the server gone there is no channel or telephone left to look at, so the row
            // ends here.
            QTRY_COMPARE_WITH_TIMEOUT(Server.state(), QProcess::NotRunning, WaitMs);
            return;
        }
        // A request made meanwhile is answered after the upload's end.
        if (meanwhile == QLatin1String("reset") || meanwhile == QLatin1String("new upload"))
            QTRY_COMPARE_WITH_TIMEOUT(Ends.size(), 2, WaitMs);
        // The conversation may still have something to wind up after it has reported the end, so
        // idle is waited for and the state is checked after that.
        QTRY_COMPARE_WITH_TIMEOUT(Conversation->OperationState(), opIdle, WaitMs);
        QVERIFY(!Conversation->UploadUnderWay());
        QCOMPARE(Conversation->Awaiting(), false);
        if (channelFree) {
            // Waited for, since the server may learn of the release a little after the
            // conversation has become idle.
            QTRY_VERIFY_WITH_TIMEOUT(ChannelFree(0), WaitMs);
        } else if (work == QLatin1String("channel")) {
            // Here the second client holds the channel, from the preparation above, and gives it
            // back.
            ClosedChannel(*Other);
        } else {
            // Still the conversation's own.
            QVERIFY(!OpenedChannel(*Other, 0));
        }
        // Read from the telephone's own state: "1" is expected after the program was started, "0"
        // in the other rows that come this far.
        QCOMPARE(TelephoneValue(QStringLiteral("running")), running);
        // The telephone holds what it acknowledged; a new image, sent after
        // the first one's end, lies over its start.
        const QByteArray ram = TelephoneRam(*Other).mid(0x0800, image.size());
        // Compares as many bytes as were acknowledged: 251 for the refused block 2, the whole 600
        // for a finished upload, and none where nothing was taken. The new image of 300 bytes is
        // cut from the start of the same image, so the comparison still holds after it was sent.
        QCOMPARE(ram.left(taken), image.left(taken));
    }
};

// Runs with a core application: the conversation needs an event loop but no window.
QTEST_GUILESS_MAIN(TestConversation)
#include "tst_Conversation.moc"
