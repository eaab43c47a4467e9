// The conversation with the telephone against a link played in-process: each
// way a piece of work ends, and each way two pieces of work overlap, step by
// step. Every row checks that each piece of work is told ended once, by its
// own rule, and that idle with nothing awaited holds no channel.

#include "FakeDeviceLink.h"
#include "device/Conversation.h"
#include "rules/ProgramImage.h"
#include "rules/UploadBlock.h"

#include <QtTest>
#include <map>

namespace {

// The literals are split because a hex escape takes in each hex digit that follows: "\x01455"
// would be read as one escape, not as 01 and the text 455. The length 9 is 2 + 3 + 4 bytes;
// repliesAreStored relies on it when it expects a reply length of 9.
const QByteArray K7Identity = QByteArray("\x06\x01" "455" "0001", 9);
// Differs from K7Identity in one character, the 6 in place of the last 5 of "455". That alone
// makes the conversation put the WrongDevice question.
const QByteArray OtherIdentity = QByteArray("\x06\x01" "456" "0001", 9);
const QByteArray Ack("\x06", 1);
const QByteArray Nak("\x15", 1);

// The enumerator's value is the index, so the names must keep the order of TWorkEnd::TKind, with
// one for each enumerator. The expected ends of the rows are built from these names, as in
// "Refused Upload".
QString KindName(TWorkEnd::TKind kind)
{
    static const char* const names[] = {"Done", "Refused", "WrongDevice", "ChannelTaken", "NoAnswer", "Cancelled",
                                        "ServerGone"};
    return QString::fromLatin1(names[kind]);
}

// Turns the word of a row into the answer given. "abort" and "no" are both No, "cancel" is Cancel,
// and whatever else comes is Yes: so retry, ignore and yes are the same answer to different
// questions. "quit" and "run" also come out as Yes, given after their event has taken place.
TAnswer AnswerOf(const QString& answer)
{
    // Two words for one answer let a row read like the question it answers: "abort" for a time-out
    // or a taken channel, "no" for a request made during an upload.
    if (answer == QLatin1String("abort") || answer == QLatin1String("no"))
        return TAnswer::No;
    return answer == QLatin1String("cancel") ? TAnswer::Cancel : TAnswer::Yes;
}

// As in KindName, the order of the names must follow the enumerators of TWorkKind, here cast to
// int because the result is used as an index. The switching of the transmitter has no name of its
// own: its end shows as "Done Radio".
QString WorkName(TWorkKind kind)
{
    static const char* const names[] = {"Upload", "Run", "Reset", "PowerOff", "Radio"};
    return QString::fromLatin1(names[int(kind)]);
}

// An image of the given size: the text SK7PRG, then each byte seven times its position, cut to
// eight bits. Byte 6 is 42, and byte 37 is 259 - 256 = 3. The pattern repeats after 256 bytes
// while a full block carries 251, so neighbouring blocks differ, and one left out or out of place
// shows when blocksCarryTheImageInOrder puts the image together.
TByteArray Image(int size)
{
    TByteArray image(static_cast<std::size_t>(size));
    // The test of i comes first, so the literal is read at 0 to 5 only. With fewer than six bytes
    // asked for, the text is simply cut short.
    for (int i = 0; i < size; ++i)
        image[std::size_t(i)] = std::uint8_t(i < 6 ? "SK7PRG"[i] : i * 7);
    return image;
}

} // namespace

// Each test turns a row of words into calls on the conversation and on the played link, then
// compares what was recorded from the signals. The words are user requests (upload:600, run,
// cancel) or events of the link (ack, silence, quit). Replies go to the oldest request still
// awaited, so the order of the words decides which piece of work an ack answers.
class TestConversationTable : public QObject {
    Q_OBJECT

    std::unique_ptr<TFakeDeviceLink> Link;
    // Works on the plain pointer of Link, so it must go before Link does. Declaring it second
    // gives that order when the members are destroyed, and cleanup keeps to it too.
    std::unique_ptr<TConversation> Conversation;
    // To the questions, in order: abort, no, retry, ignore, yes, cancel (the
    // user cancels, then answers), quit (the server ends, then the answer),
    // run (a start is asked for, then the answer), later (answered by a
    // step "answer:yes", "answer:no" or "answer:cancel", or never).
    QStringList Answers;
    // Each question put, in order, whether still open or not. The step "answer:" takes its Id from
    // the last one, which is how a row can answer a question that has been withdrawn meanwhile.
    QList<TQuestion> Asked;
    // Counts closing granted in either way: Close() returning true at once, or the signal
    // ReadyToClose later. A row expecting 1 thus also fails when both happen for one closing.
    int ReadyToClose = 0;
    // The ends in the order told, as text such as "Cancelled Upload". Comparing the whole list
    // checks the order between overlapping pieces of work as well.
    QStringList Ends;
    // How often each piece of work was told ended, by its number. The text in Ends cannot tell two
    // uploads apart; this can.
    std::map<std::uint64_t, int> EndsOfWork;
    // What the signal Started announced, by the same numbers as EndsOfWork. The two maps are held
    // against each other at the end of a row.
    std::map<std::uint64_t, TWorkKind> StartedWork;
    // The last text said only. Tests that care about the texts before it connect a list of their
    // own to the signal.
    QString Status;
    int Withdrawn = 0;
    int Errors = 0;

    // One step and all that follows from it. It is also called from the handler of a question, for
    // the answer "run", so one step can run inside another.
    void Do(const QString& step)
    {
        Act(step);
        // What the server says of calls comes after the step, never within it.
        Link->Flush();
    }

    // Carries out one word of a row. "upload:", "answer:" and "window:" are each seven characters
    // long, hence mid(7) for what follows. "acks" goes on only while the oldest request awaited is
    // a block (first byte 0x12), so in "reset acks ack" it stops at the reset, and the last ack
    // answers that. A failed check or an unknown word leaves this function only: the row is marked
    // failed, but the steps after it still run.
    void Act(const QString& step)
    {
        {
            // The size is in bytes. A full block carries 251 of them, so upload:600 goes as 251 +
            // 251 + 98, three blocks, and upload:300 as 251 + 49, two.
            if (step.startsWith(QLatin1String("upload:")))
                Conversation->StartUpload(Image(step.mid(7).toInt()), ProgramMemoryType);
            else if (step == QLatin1String("run"))
                Conversation->Run();
            else if (step == QLatin1String("reset"))
                Conversation->Reset();
            else if (step == QLatin1String("off"))
                Conversation->PowerOff();
            else if (step == QLatin1String("radio"))
                Conversation->Radio(QByteArray::fromHex("1107"), QStringLiteral("Stelle Ausgangsleistung ein..."));
            else if (step == QLatin1String("tx"))
                Conversation->SwitchTransmitter();
            else if (step == QLatin1String("close")) {
                // True means that the program may close now. False means that something is to be
                // asked or awaited first, and the grant, if it comes, arrives as the signal
                // ReadyToClose.
                if (Conversation->Close())
                    ++ReadyToClose;
            } else if (step.startsWith(QLatin1String("answer:"))) {
                // The question asked last, open or not any more.
                QVERIFY2(!Asked.isEmpty(), qPrintable(step));
                // The Id ties the answer to its question. When that question is no longer open,
                // the conversation has to ignore the answer, which the rows with a late
                // "answer:yes" check.
                Conversation->Answer(Asked.last().Id, AnswerOf(step.mid(7)));
            } else if (step == QLatin1String("cancel"))
                Conversation->Cancel();
            else if (step == QLatin1String("id"))
                Link->Reply(K7Identity);
            else if (step == QLatin1String("id456"))
                Link->Reply(OtherIdentity);
            else if (step == QLatin1String("ack"))
                Link->Reply(Ack);
            else if (step == QLatin1String("nak"))
                Link->Reply(Nak);
            else if (step == QLatin1String("empty"))
                Link->Reply(QByteArray());
            else if (step == QLatin1String("acks")) {
                // Every block of the upload acknowledged as it comes.
                while (!Link->Pending().empty() && Link->Sent[Link->Pending().front()].Bytes.startsWith('\x12'))
                    Link->Reply(Ack);
            } else if (step == QLatin1String("silence"))
                Link->Silence();
            else if (step == QLatin1String("quit"))
                Link->Quit();
            else if (step == QLatin1String("quit-on-call"))
                Link->QuitOnNextCall = true;
            else if (step == QLatin1String("hear-quit"))
                Link->HearQuit();
            else if (step == QLatin1String("lose"))
                Link->Lose();
            else if (step == QLatin1String("vanish"))
                Link->Vanish();
            else if (step == QLatin1String("take0"))
                Link->TakenChannels.insert(0);
            else if (step == QLatin1String("free0"))
                Link->TakenChannels.erase(0);
            else if (step == QLatin1String("new"))
                Conversation->NewImage();
            else if (step == QLatin1String("sleep"))
                QTest::qSleep(400);
            else if (step == QLatin1String("unreachable"))
                Link->Reachable = false;
            else if (step.startsWith(QLatin1String("window:")))
                Link->InFlight = step.mid(7).toInt();
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

    // Counts the blocks handed to the link, not those that reached the telephone. With a window of
    // four and one ack, 4 + 1 = 5 are counted even if the second block is refused and the three
    // behind it are dropped.
    int BlocksSent() const
    {
        return int(std::count_if(Link->Sent.begin(), Link->Sent.end(),
                                 [](const TFakeDeviceLink::TSent& s) { return s.Bytes.startsWith('\x12'); }));
    }

private slots:
    // Qt Test calls this before each row, so every row begins with a link and a conversation that
    // carry nothing over. All signals are connected before the first step; whatever is said from
    // then on is recorded.
    void init()
    {
        Link = std::make_unique<TFakeDeviceLink>();
        Conversation = std::make_unique<TConversation>(Link.get());
        // Runs within the conversation's own signal, as both live in one thread. An answer taken
        // from Answers thus comes back into the conversation before the emitting call has
        // returned; only "later" lets that call finish with the question open.
        connect(Conversation.get(), &TConversation::Asked, this, [this](const TQuestion& question) {
            Asked << question;
            // No question about work that has ended: one about the current
            // work holds it, one about an upload finds it going.
            const bool aboutWork = question.Kind == TQuestion::ChannelTaken || question.Kind == TQuestion::NoAnswer
                                || question.Kind == TQuestion::WrongDevice;
            // The work must be current, in the phase Asking and without an end told so far. A
            // QVERIFY would leave just this lambda and let the conversation run on in a wrong
            // state; qFatal stops the whole program at the spot.
            if (aboutWork
                && (Conversation->Phase() != TPhase::Asking || Conversation->CurrentWork() == 0
                    || EndsOfWork.count(Conversation->CurrentWork())))
                qFatal("a question about work that is not under way");
            // This question comes from another request made while the upload runs on, so neither
            // the phase Asking nor the current work is asked for here, only that the upload still
            // goes.
            if (question.Kind == TQuestion::EndUpload && !Conversation->UploadUnderWay())
                qFatal("a question about an upload that is not under way");
            // A question the row did not foresee is answered "abort", so that its work ends
            // instead of staying open. The row then fails on the number of questions.
            const QString answer = Answers.isEmpty() ? QStringLiteral("abort") : Answers.takeFirst();
            if (answer == QLatin1String("later"))
                return;
            // These three make something happen while the question is open, which ends its work
            // and withdraws it. The answer below then arrives for a question that is gone, and
            // must change nothing.
            if (answer == QLatin1String("cancel"))
                Conversation->Cancel();
            else if (answer == QLatin1String("quit"))
                Link->Quit();
            else if (answer == QLatin1String("run"))
                Do(answer);
            // Uses the Id of the question this call was made for, not that of the last one asked:
            // the "run" above could have led to another question in between.
            Conversation->Answer(question.Id, AnswerOf(answer));
        });
        // The later of the two ways closing is granted; the step "close" counts the immediate one
        // into the same number.
        connect(Conversation.get(), &TConversation::ReadyToClose, this, [this] { ++ReadyToClose; });
        // Counts errors reported for a link that fails. The regular end of the server, "quit", is
        // not among them: its rows expect the count to stay 0.
        connect(Conversation.get(), &TConversation::LinkFailed, this, [this] { ++Errors; });
        connect(Conversation.get(), &TConversation::Status, this, [this](const QString& text) { Status = text; });
        connect(Conversation.get(), &TConversation::Started, this,
                [this](std::uint64_t work, TWorkKind kind) { StartedWork[work] = kind; });
        // Counts questions that lapse without being answered. A question settled by its answer is
        // not withdrawn, so rows that answer in time expect 0.
        connect(Conversation.get(), &TConversation::QuestionWithdrawn, this, [this](std::uint64_t question) {
            ++Withdrawn;
            // Only the question shown is withdrawn, and only once.
            QVERIFY(!Asked.isEmpty() && Asked.last().Id == question);
        });
        // Each end is kept twice: as text for the order, and counted by the number of its work, so
        // that an end told twice shows even where the texts look alike.
        connect(Conversation.get(), &TConversation::Ended, this, [this](const TWorkEnd& end) {
            Ends << KindName(end.Kind) + QLatin1Char(' ') + WorkName(end.WorkKind);
            ++EndsOfWork[end.Work];
        });
    }

    // Plays the steps, then compares the records with the row and checks what has to hold after
    // every such row: all work ended once, nothing awaited, no channel held, no question open.
    // Rows whose steps stop in the middle of something cannot use it; closing and requestsUsable
    // therefore play their steps themselves.
    void Check(const QString& steps, const QStringList& answers, const QStringList& ends, const QString& status,
               int blocks, int asked, int withdrawn)
    {
        // Set before the first step, since a question can come up within that very step, as in
        // "run silence" or "take0 upload:600".
        Answers = answers;
        for (const QString& step : steps.split(QLatin1Char(' ')))
            Do(step);

        QCOMPARE(Ends, ends);
        // An expected text is compared from its beginning only, as the seconds after "Bytes in "
        // differ from run to run. An empty one is stricter: nothing may stand in the status line
        // at all.
        QVERIFY2(status.isEmpty() ? Status.isEmpty() : Status.startsWith(status), qPrintable(Status));
        QCOMPARE(BlocksSent(), blocks);
        QCOMPARE(Asked.size(), asked);
        // An answer left over means that a question the row counted on never came.
        QVERIFY(Answers.isEmpty());
        // A connection that cannot be made, or is lost, is an error of the
        // request it ends; with nothing under way, none.
        const bool lostWork = std::any_of(ends.begin(), ends.end(),
                                          [](const QString& end) { return end.startsWith(QLatin1String("ServerGone")); });
        // One error where the steps lose or cannot reach the server and work ended by it,
        // otherwise none. "upload:600 id ack lose" gives 1; "reset ack lose" gives 0, as the reset
        // was done before; "reset ack quit" and the rows with vanish give 0, having neither word.
        QCOMPARE(Errors,
                 lostWork && (steps.contains(QLatin1String("unreachable")) || steps.contains(QLatin1String("lose"))) ? 1 : 0);
        // Every piece of work started ended, once.
        for (const auto& [work, kind] : StartedWork)
            QVERIFY2(EndsOfWork[work] == 1, qPrintable(WorkName(kind)));
        // The loop above has found an end for each work started. Equal sizes then rule out the
        // reverse, an end told for work that was never announced by Started.
        QCOMPARE(EndsOfWork.size(), StartedWork.size());
        // Idle, nothing awaited, no channel held, no question left.
        QCOMPARE(Conversation->Phase(), TPhase::Idle);
        // The operation state is a second view of the same thing and has to agree with the phase.
        QCOMPARE(Conversation->OperationState(), opIdle);
        QVERIFY(!Conversation->Awaiting());
        // -1 is the link's value for no channel open. A channel kept after the last end would show
        // here.
        QCOMPARE(Link->Channel, -1);
        QVERIFY(!Conversation->OpenQuestion());
        // Checked together with the number asked: a question may be gone at the end either because
        // it was answered or because it was withdrawn, and the row says which.
        QCOMPARE(Withdrawn, withdrawn);
        CheckTelephone(steps.contains(QLatin1String("window:")));
    }

    // What the telephone saw of queued blocks: none of a turn after a
    // refused or unanswered one. And, where the blocks were queued, the
    // figure is exactly what it acknowledged of the last upload.
    void CheckTelephone(bool figure)
    {
        // Set by a block that was refused or timed out, and cleared where the next turn begins.
        // While it is set, no further queued block may have reached the telephone.
        bool broken = false;
        qint64 acknowledged = 0;
        for (const TFakeDeviceLink::TSent& sent : Link->Sent) {
            // The identification opens each upload, so the count starts again there. In
            // "upload:1200 id ack upload:600 ack id acks" the 502 bytes of the first upload are
            // forgotten, and 600 remain to be compared.
            if (sent.Command && sent.Bytes == QByteArray(1, char(IdentifyCommand)))
                acknowledged = 0;
            // Leaves out all but the queued blocks that were replied to or timed out. Blocks
            // dropped behind a refusal, or still waiting, never got to the telephone and say
            // nothing about its order.
            if (!sent.Queued || (sent.Answer != TFakeDeviceLink::TSent::Replied
                                 && sent.Answer != TFakeDeviceLink::TSent::TimedOut))
                continue;
            // A retry after a time-out sends the blocks as a new turn, so blocks reaching the
            // telephone are in order again from here.
            if (sent.BeginsTurn)
                broken = false;
            QVERIFY2(!broken, "a queued block reached the telephone after a refused or unanswered one");
            // Only a reply that begins with ACK counts as taken. NAK, an empty reply and a
            // time-out all break the turn.
            const bool taken = sent.Answer == TFakeDeviceLink::TSent::Replied && sent.Reply.startsWith(char(ACK));
            broken = !taken;
            if (taken) {
                // The address stands in bytes 2 to 4, highest first. The casts keep a byte such as
                // 0xfb from being taken as a negative number where char is signed, which would
                // spoil the bits above it.
                const int address = std::uint8_t(sent.Bytes.at(2)) << 16 | std::uint8_t(sent.Bytes.at(3)) << 8
                                  | std::uint8_t(sent.Bytes.at(4));
                // The end of this block, counted from the start of the program. For the second
                // block, 0x08fb - 0x0800 = 251, plus 256 bytes sent less a header of 5, gives 502.
                // Taking the larger value leaves the figure as it is when a block acknowledged
                // before comes again.
                acknowledged = std::max<qint64>(acknowledged, address - ProgramBaseAddress + sent.Bytes.size()
                                                                  - UploadBlockHeaderLength);
            }
        }
        // Blocks sent without a window are not marked as queued, so the loop has skipped them and
        // its sum stays 0. The comparison makes sense only for rows that set "window:".
        if (figure)
            QCOMPARE(Conversation->AcknowledgedBytes(), acknowledged);
    }

    // Called after each row, failed ones included. The conversation goes first because it holds
    // the link's pointer. The records are emptied after both are gone, so nothing noted while they
    // go reaches the next row.
    void cleanup()
    {
        Conversation.reset();
        Link.reset();
        Answers.clear();
        Asked.clear();
        Ends.clear();
        EndsOfWork.clear();
        StartedWork.clear();
        Status.clear();
        Withdrawn = 0;
        Errors = 0;
        ReadyToClose = 0;
    }

    // One row for each course of events. The figures in the texts follow from blocks of 251 bytes:
    // 0, 251 and 502 acknowledged after none, one and two of them.
    void endsAndOverlaps_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("ends");
        QTest::addColumn<QString>("status"); // what the status line shows at the end, up to the figures
        QTest::addColumn<int>("blocks");     // upload blocks sent, re-sendings included
        QTest::addColumn<int>("asked");

        // The number and its unit are joined by a no-break space, U+00A0; a plain space in the
        // expected text would not match. The text stops before the seconds.
        const QString loaded = QStringLiteral("SK7-Programm ins K7-Telefon geladen. 600\u00A0Bytes in ");
        const QString cancelled = QStringLiteral("Aktion abgebrochen.");
        QTest::newRow("upload") << "upload:600 id acks" << QStringList{} << QStringList{"Done Upload"} << loaded << 3 << 0;
        // The first ack takes 251 bytes, and the nak refuses the second block, already sent: two
        // blocks counted, 251 bytes told.
        QTest::newRow("block refused") << "upload:600 id ack nak" << QStringList{} << QStringList{"Refused Upload"}
                                       << "Übertragung abgelehnt / gescheitert. 251\u00A0von\u00A0600\u00A0Bytes in " << 2 << 0;
        QTest::newRow("empty reply to a block is a refusal")
            << "upload:600 id empty" << QStringList{} << QStringList{"Refused Upload"}
            << "Übertragung abgelehnt / gescheitert. 0\u00A0von\u00A0600\u00A0Bytes in " << 1 << 0;
        // Blocks one and two are sent, the second goes unanswered, then the second again and the
        // third: 2 + 2 = 4.
        QTest::newRow("block unanswered, retry: the same block again")
            << "upload:600 id ack silence acks" << QStringList{"retry"} << QStringList{"Done Upload"} << loaded << 4 << 1;
        QTest::newRow("block unanswered, abort") << "upload:600 id ack silence" << QStringList{"abort"}
                                                 << QStringList{"NoAnswer Upload"}
                                                 << "Aktion abgebrochen. 251\u00A0von\u00A0600\u00A0Bytes in " << 2 << 1;
        // No block has gone yet, so the text has no figures and the number of blocks is 0.
        QTest::newRow("identification unanswered, abort")
            << "upload:600 silence" << QStringList{"abort"} << QStringList{"NoAnswer Upload"} << cancelled << 0 << 1;
        // Giving up at this question says nothing in the status line, hence the empty text
        // expected here, unlike the row before.
        QTest::newRow("no K7, abort: the status stays") << "upload:600 id456" << QStringList{"abort"}
                                                        << QStringList{"WrongDevice Upload"} << "" << 0 << 1;
        // "ignore" is a Yes: the upload goes on with the device that answered, and all three
        // blocks are sent.
        QTest::newRow("no K7, ignore") << "upload:600 id456 acks" << QStringList{"ignore"} << QStringList{"Done Upload"}
                                       << loaded << 3 << 1;
        // Channel 0 has to be taken before the upload is asked for, as the channel is opened when
        // the request begins.
        QTest::newRow("channel taken, abort") << "take0 upload:600" << QStringList{"abort"}
                                              << QStringList{"ChannelTaken Upload"}
                                              << "Verbindung konnte nich hergestellt werden!" << 0 << 1;
        QTest::newRow("reset") << "reset ack" << QStringList{} << QStringList{"Done Reset"} << "K7 hat Reset bestätigt." << 0 << 0;
        QTest::newRow("reset unanswered, abort") << "reset silence" << QStringList{"abort"} << QStringList{"NoAnswer Reset"}
                                                 << cancelled << 0 << 1;
        // A nak is an answer, so the start ends as Refused with no question. Only silence leads to
        // one.
        QTest::newRow("run refused") << "run nak" << QStringList{} << QStringList{"Refused Run"}
                                     << "Programmstart verweigert (NAK)." << 0 << 0;
        QTest::newRow("radio") << "radio ack" << QStringList{} << QStringList{"Done Radio"} << "K7 hat bestätigt." << 0 << 0;
        // The block on its way when the user cancels is taken or not: the
        // end waits for its answer and counts it.
        QTest::newRow("cancelled") << "upload:600 id ack cancel ack" << QStringList{} << QStringList{"Cancelled Upload"}
                                   << "Aktion abgebrochen. 502\u00A0von\u00A0600\u00A0Bytes in " << 2 << 0;
        // The same steps as above but for the last: the refused block adds nothing, so the figure
        // stays at 251. The end is still Cancelled, not Refused, as the user's wish came first.
        QTest::newRow("cancelled, the block on its way refused")
            << "upload:600 id ack cancel nak" << QStringList{} << QStringList{"Cancelled Upload"}
            << "Aktion abgebrochen. 251\u00A0von\u00A0600\u00A0Bytes in " << 2 << 0;
        // The second cancel comes while the first still waits for the block. It must not cut that
        // waiting short, or the figure would be 251 in place of 502.
        QTest::newRow("cancelled twice: the answer still counts") << "upload:600 id ack cancel cancel ack" << QStringList{}
                                                                  << QStringList{"Cancelled Upload"}
                                                                  << "Aktion abgebrochen. 502\u00A0von\u00A0600\u00A0Bytes in " << 2 << 0;

        // Blocks queued at the server, four on their way at once; 1200 bytes
        // are five blocks.
        const QString loaded1200 = QStringLiteral("SK7-Programm ins K7-Telefon geladen. 1200\u00A0Bytes in ");
        // Four blocks go out after the identification, and the first ack makes room for the fifth.
        // The other four acks find nothing left to send: 5 in all.
        QTest::newRow("queued: acknowledgements while more are on their way")
            << "window:4 upload:1200 id ack ack ack ack ack" << QStringList{} << QStringList{"Done Upload"} << loaded1200
            << 5 << 0;
        // Five are sent by the time the second is refused: four at first, one more after the ack.
        // Three to five never reach the telephone, which CheckTelephone confirms.
        QTest::newRow("queued: a refusal in the middle drops the blocks behind it")
            << "window:4 upload:1200 id ack nak" << QStringList{} << QStringList{"Refused Upload"}
            << "Übertragung abgelehnt / gescheitert. 251\u00A0von\u00A01200\u00A0Bytes in " << 5 << 0;
        // No ack has made room for the fifth block, so only the four of the first window are
        // counted.
        QTest::newRow("queued: the first block refused") << "window:4 upload:1200 id nak" << QStringList{}
                                                         << QStringList{"Refused Upload"}
                                                         << "Übertragung abgelehnt / gescheitert. 0\u00A0von\u00A01200\u00A0Bytes in "
                                                         << 4 << 0;
        // Five blocks are sent before the silence. Retry begins again at the second, the first one
        // unanswered, and sends two to five once more: 5 + 4 = 9.
        QTest::newRow("queued: retry after a time-out, the blocks behind it dropped")
            << "window:4 upload:1200 id ack silence acks" << QStringList{"retry"} << QStringList{"Done Upload"}
            << loaded1200 << 9 << 1;
        QTest::newRow("queued: abort after a time-out") << "window:4 upload:1200 id ack ack silence" << QStringList{"abort"}
                                                        << QStringList{"NoAnswer Upload"}
                                                        << "Aktion abgebrochen. 502\u00A0von\u00A01200\u00A0Bytes in " << 5 << 1;
        QTest::newRow("queued: cancel, the block on its way taken")
            << "window:4 upload:1200 id ack cancel ack" << QStringList{} << QStringList{"Cancelled Upload"}
            << "Aktion abgebrochen. 502\u00A0von\u00A01200\u00A0Bytes in " << 5 << 0;
        QTest::newRow("queued: cancel, the block on its way refused")
            << "window:4 upload:1200 id ack cancel nak" << QStringList{} << QStringList{"Cancelled Upload"}
            << "Aktion abgebrochen. 251\u00A0von\u00A01200\u00A0Bytes in " << 5 << 0;
        // Silence after a cancel puts no question, as there is nothing left to retry: the number
        // asked is 0, and the block counts as not taken.
        QTest::newRow("queued: cancel, the block on its way unanswered")
            << "window:4 upload:1200 id ack cancel silence" << QStringList{} << QStringList{"Cancelled Upload"}
            << "Aktion abgebrochen. 251\u00A0von\u00A01200\u00A0Bytes in " << 5 << 0;
        // Five blocks of the old upload and three of the new make 8. The ack after upload:600
        // still belongs to the old upload's second block; only then does the identification of the
        // new one get its reply.
        QTest::newRow("queued: a new upload drops the blocks of the one before")
            << "window:4 upload:1200 id ack upload:600 ack id acks" << QStringList{}
            << QStringList{"Cancelled Upload", "Done Upload"} << loaded << 8 << 0;
        // No waiting here: with the server gone, no answer can come for the blocks on their way,
        // so the end is told at once with the 251 bytes acknowledged.
        QTest::newRow("queued: the server quits with blocks on their way")
            << "window:4 upload:1200 id ack quit" << QStringList{} << QStringList{"ServerGone Upload"}
            << "Der QBP-Server wurde beendet. 251\u00A0von\u00A01200\u00A0Bytes in " << 5 << 0;
        QTest::newRow("server quits") << "upload:600 id ack quit" << QStringList{} << QStringList{"ServerGone Upload"}
                                      << "Der QBP-Server wurde beendet. 251\u00A0von\u00A0600\u00A0Bytes in " << 2 << 0;
        // Its OnQuit comes after the next block's call has failed: the end
        // is the server's, told once, and the call's failure is no error.
        QTest::newRow("server quits while a block goes")
            << "upload:600 id ack quit-on-call ack hear-quit" << QStringList{} << QStringList{"ServerGone Upload"}
            << "Der QBP-Server wurde beendet. 502\u00A0von\u00A0600\u00A0Bytes in " << 2 << 0;
        // Unlike "quit", a lost connection is reported as an error too; Check expects one for this
        // row.
        QTest::newRow("connection lost") << "upload:600 id ack lose" << QStringList{} << QStringList{"ServerGone Upload"}
                                         << "Die Verbindung zum QBP-Server ist abgebrochen. 251\u00A0von\u00A0600\u00A0Bytes in " << 2 << 0;
        // The end comes before the identification is sent, so the text has no figures. The request
        // still counts as started and is told ended, and one error is reported.
        QTest::newRow("no server") << "unreachable upload:600" << QStringList{} << QStringList{"ServerGone Upload"}
                                   << "Der QBP-Server \"fake\" läuft nicht." << 0 << 0;
        // Nothing was started, so there is neither an end nor a text in the status line.
        QTest::newRow("a stray reply only is stored") << "ack" << QStringList{} << QStringList{} << "" << 0 << 0;
        // Nothing was under way: the status line says it, and no error is reported.
        QTest::newRow("the server ends while nothing is under way")
            << "reset ack quit" << QStringList{} << QStringList{"Done Reset"} << "Der QBP-Server wurde beendet." << 0 << 0;
        QTest::newRow("the connection breaks while nothing is under way")
            << "reset ack lose" << QStringList{} << QStringList{"Done Reset"}
            << "Die Verbindung zum QBP-Server ist abgebrochen." << 0 << 0;

        // Overlaps: an earlier request's answer ends that request, never the new upload.
        QTest::newRow("reset answered during a new upload")
            << "reset upload:600 ack id acks" << QStringList{} << QStringList{"Done Reset", "Done Upload"} << loaded << 3 << 0;
        QTest::newRow("radio answered during a new upload")
            << "radio upload:600 ack id acks" << QStringList{} << QStringList{"Done Radio", "Done Upload"} << loaded << 3 << 0;
        // The nak belongs to the start, the older request. Were it taken for the upload's, the
        // upload would end as Refused and the start would stay awaited.
        QTest::newRow("run answered during a new upload")
            << "run upload:600 nak id acks" << QStringList{} << QStringList{"Refused Run", "Done Upload"} << loaded << 3 << 0;
        // A time-out is asked about only for the current work. The reset is no longer that, so it
        // ends as NoAnswer by itself while the upload goes on.
        QTest::newRow("reset timed out during a new upload: no question")
            << "reset upload:600 silence id acks" << QStringList{} << QStringList{"NoAnswer Reset", "Done Upload"} << loaded
            << 3 << 0;
        // The answers come in the order of the requests: the nak ends the start, the ack the
        // reset. The last text is therefore that of the reset.
        QTest::newRow("each answer by its own request") << "run reset nak ack" << QStringList{}
                                                        << QStringList{"Refused Run", "Done Reset"}
                                                        << "K7 hat Reset bestätigt." << 0 << 0;
        // 30719 bytes are far more than two blocks, so the upload is surely still going when the
        // start is asked for. The first ack after "run" is for the second block, the next for the
        // start itself.
        QTest::newRow("a start ends the upload; the block's answer is only stored")
            << "upload:30719 id ack run ack ack" << QStringList{"yes"} << QStringList{"Cancelled Upload", "Done Run"}
            << "Programm wurde gestartet." << 2 << 1;
        // Two blocks of the long upload and three of the new one: 5. No question is put, as the
        // user asked for another upload and not for a different request.
        QTest::newRow("a new upload ends the one before")
            << "upload:30719 id ack upload:600 ack id acks" << QStringList{}
            << QStringList{"Cancelled Upload", "Done Upload"} << loaded << 5 << 0;
        // The power-off is told done without an answer, ahead of the older reset. The one ack is
        // therefore left for the reset.
        QTest::newRow("a power-off leaves the reset awaited") << "reset off ack" << QStringList{}
                                                              << QStringList{"Done PowerOff", "Done Reset"}
                                                              << "K7 hat Reset bestätigt." << 0 << 0;
        // The newer work is told ended first, then the older. The two answers that come afterwards
        // must not turn either end into a Done.
        QTest::newRow("cancel ends the older request too") << "reset upload:600 cancel ack ack" << QStringList{}
                                                           << QStringList{"Cancelled Upload", "Cancelled Reset"}
                                                           << cancelled << 0 << 0;

        // Questions: what ends their work while they are open.
        QTest::newRow("server ends at the time-out question") << "upload:600 id ack silence" << QStringList{"quit"}
                                                              << QStringList{"ServerGone Upload"}
                                                              << "Der QBP-Server wurde beendet. 251\u00A0von\u00A0600\u00A0Bytes in "
                                                              << 2 << 1;
        // No block is on its way any more, the second having timed out, so the cancel ends the
        // upload at once and nothing is waited for.
        QTest::newRow("cancel at the time-out question") << "upload:600 id ack silence" << QStringList{"cancel"}
                                                         << QStringList{"Cancelled Upload"}
                                                         << "Aktion abgebrochen. 251\u00A0von\u00A0600\u00A0Bytes in " << 2 << 1;
        QTest::newRow("cancel at the no-K7 question") << "upload:600 id456" << QStringList{"cancel"}
                                                      << QStringList{"Cancelled Upload"} << cancelled << 0 << 1;
        // The start is asked for from within the handler of the reset's question. That cancels the
        // reset, and the ack which follows is the answer to the start.
        QTest::newRow("a new request at the question") << "reset silence ack" << QStringList{"run"}
                                                       << QStringList{"Cancelled Reset", "Done Run"}
                                                       << "Programm wurde gestartet." << 0 << 1;
    }

    // A request answered "end the upload first" while blocks are on their
    // way waits for their answers: the figure said is what the telephone
    // took, and the request goes on the line after them.
    void requestDuringAnUploadAwaitsTheBlocksOnTheirWay_data()
    {
        // The status at the end belongs to the request that came last and has replaced the
        // upload's text. The figure has a column of its own for that reason.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("ends");
        QTest::addColumn<QString>("status"); // at the end
        QTest::addColumn<QString>("figure"); // said when the upload ended
        const QStringList reset{"Cancelled Upload", "Done Reset"};
        const QString resetDone = QStringLiteral("K7 hat Reset bestätigt.");
        // After "id ack" 251 bytes are acknowledged. The first ack after the reset takes the
        // second block, 502 in all, and the last ack answers the reset.
        QTest::newRow("the block on its way taken")
            << "window:4 upload:1200 id ack reset ack ack" << reset << resetDone << "502\u00A0von\u00A01200";
        QTest::newRow("the block on its way refused")
            << "window:4 upload:1200 id ack reset nak ack" << reset << resetDone << "251\u00A0von\u00A01200";
        QTest::newRow("the block on its way unanswered")
            << "window:4 upload:1200 id ack reset silence ack" << reset << resetDone << "251\u00A0von\u00A01200";
        // The reset was waiting and had not started, so it has no end of its own: the only end is
        // the upload's. The cancel still waits for the block, hence 502.
        QTest::newRow("cancelled while they are awaited: the reset goes too")
            << "window:4 upload:1200 id ack reset cancel ack" << QStringList{"Cancelled Upload"}
            << "Aktion abgebrochen. 502\u00A0von\u00A01200" << "502\u00A0von\u00A01200";
        // The upload is already stopping when the start is asked for. One question is put all the
        // same, and with Yes the start goes out after the block's answer.
        QTest::newRow("a start asked while a cancel awaits them")
            << "window:4 upload:1200 id ack cancel run ack ack" << QStringList{"Cancelled Upload", "Done Run"}
            << "Programm wurde gestartet." << "502\u00A0von\u00A01200";
    }
    // All rows share the single answer "yes", five blocks sent, one question and none withdrawn.
    void requestDuringAnUploadAwaitsTheBlocksOnTheirWay()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, ends);
        QFETCH(QString, status);
        QFETCH(QString, figure);
        QStringList said;
        connect(Conversation.get(), &TConversation::Status, this, [&said](const QString& text) { said << text; });
        Check(steps, {QStringLiteral("yes")}, ends, status, 5, 1, 0);
        // The first text with this beginning is the one said when the upload ended. Later texts,
        // such as that of the reset, do not begin so.
        const auto cancelled = std::find_if(said.begin(), said.end(), [](const QString& text) {
            return text.startsWith(QLatin1String("Aktion abgebrochen."));
        });
        QVERIFY2(cancelled != said.end() && cancelled->startsWith(QStringLiteral("Aktion abgebrochen. ") + figure),
                 qPrintable(said.join(QLatin1Char('|'))));
    }

    // The number withdrawn is worked out from the answers in place of a column: each "cancel",
    // "quit" or "run" ends the work while its question is open.
    void endsAndOverlaps()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, ends);
        QFETCH(QString, status);
        QFETCH(int, blocks);
        QFETCH(int, asked);
        // A question whose work ended while it was open was withdrawn.
        const auto ending = [](const QString& answer) {
            return answer == QLatin1String("cancel") || answer == QLatin1String("quit") || answer == QLatin1String("run");
        };
        Check(steps, answers, ends, status, blocks, asked, int(std::count_if(answers.begin(), answers.end(), ending)));
    }

    // Every way an upload ends while blocks of it are on their way waits for
    // their answers, says that it waits, and tells what the telephone took
    // before what follows is said; an upload the telephone took whole is done
    // whatever ended it; the server's end ends what waited for the upload.
    void uploadEndsWithBlocksOnTheirWay_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("ends");
        QTest::addColumn<QStringList>("said"); // status texts, in this order, each from its beginning
        QTest::addColumn<int>("blocks");

        // Said as soon as the upload has to stop but a block is still unanswered, thus before the
        // text with the figures.
        const QString stopping = QStringLiteral("Übertragung wird abgebrochen, warte auf die Antwort des K7");
        const QString loaded = QStringLiteral("SK7-Programm ins K7-Telefon geladen. 600\u00A0Bytes in ");
        // Two acks make 502 bytes, the third block carries the last 98. Its ack brings the count
        // to 600, so the upload ends as Done although the user cancelled.
        QTest::newRow("cancel while the last block is on the line, then acknowledged: done")
            << "upload:600 id ack ack cancel ack" << QStringList{} << QStringList{"Done Upload"}
            << QStringList{stopping, loaded} << 3;
        // All three blocks fit into the window and go out at once, so here too nothing remains to
        // be sent when the cancel comes.
        QTest::newRow("cancel while the last queued block is on the line: done")
            << "window:4 upload:600 id ack ack cancel ack" << QStringList{} << QStringList{"Done Upload"}
            << QStringList{stopping, loaded} << 3;
        // A new image ends the upload of the old one without a question, but not before the block
        // on its way is answered and counted.
        QTest::newRow("a new image waits for the block on its way")
            << "window:4 upload:1200 id ack new ack" << QStringList{} << QStringList{"Cancelled Upload"}
            << QStringList{stopping, "Aktion abgebrochen. 502\u00A0von\u00A01200\u00A0Bytes in "} << 5;
        // The new upload's "Übertrage" must come after the old one's figures. Said earlier, it
        // would be overwritten by the end of an upload no longer wanted.
        QTest::newRow("a new upload waits for the block on its way, then goes")
            << "window:4 upload:1200 id ack upload:600 ack id acks" << QStringList{}
            << QStringList{"Cancelled Upload", "Done Upload"}
            << QStringList{stopping, "Aktion abgebrochen. 502\u00A0von\u00A01200\u00A0Bytes in ", "Übertrage", loaded} << 8;
        // The ack after upload:300 is for the old upload's last block, so that one is done. Three
        // blocks and two more make 5.
        QTest::newRow("a new upload, the old one's last block on the line: both done")
            << "upload:600 id ack ack upload:300 ack id acks" << QStringList{}
            << QStringList{"Done Upload", "Done Upload"}
            << QStringList{stopping, loaded, "SK7-Programm ins K7-Telefon geladen. 300\u00A0Bytes in "} << 5;
        // "K7 Neustart..." may be said only after the upload's figures, that is, when the reset
        // really goes out and not when it is asked for.
        QTest::newRow("a reset: the figure is told, then the reset")
            << "window:4 upload:1200 id ack reset ack ack" << QStringList{"yes"}
            << QStringList{"Cancelled Upload", "Done Reset"}
            << QStringList{stopping, "Aktion abgebrochen. 502\u00A0von\u00A01200\u00A0Bytes in ", "K7 Neustart...",
                           "K7 hat Reset bestätigt."}
            << 5;
        // Nothing goes on the line again without the user's asking.
        QTest::newRow("the server ends while the question about the upload is open")
            << "upload:600 id reset quit answer:yes" << QStringList{"later"} << QStringList{"ServerGone Upload"}
            << QStringList{"Der QBP-Server wurde beendet. 0\u00A0von\u00A0600\u00A0Bytes in "} << 1;
        // The Yes was given and the reset was waiting for the block. The server's end drops it: no
        // start, no end and no text of the reset may appear.
        QTest::newRow("the server ends while the upload stops for a reset")
            << "window:4 upload:1200 id ack reset quit" << QStringList{"yes"} << QStringList{"ServerGone Upload"}
            << QStringList{stopping, "Der QBP-Server wurde beendet. 251\u00A0von\u00A01200\u00A0Bytes in "} << 5;
        // As with the server's end, the radio command that waited is dropped. The lost connection
        // is an error of the upload alone, reported once.
        QTest::newRow("the connection breaks while the upload stops for a radio command")
            << "window:4 upload:1200 id ack radio lose" << QStringList{"yes"} << QStringList{"ServerGone Upload"}
            << QStringList{stopping, "Die Verbindung zum QBP-Server ist abgebrochen. 251\u00A0von\u00A01200\u00A0Bytes in "} << 5;
    }

    void uploadEndsWithBlocksOnTheirWay()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, ends);
        QFETCH(QStringList, said);
        QFETCH(int, blocks);
        QStringList statuses;
        // Collects each text said, as Status keeps the last one only.
        connect(Conversation.get(), &TConversation::Status, this, [&statuses](const QString& text) { statuses << text; });
        // "later" stands only in the row where the server ends with the question open; that
        // question lapses and is counted as withdrawn.
        const int withdrawn = answers.contains(QStringLiteral("later")) ? 1 : 0;
        // Every row lists exactly as many answers as questions come, so their number serves as the
        // number asked. The last expected text is the one left in the status line.
        Check(steps, answers, ends, said.last(), blocks, int(answers.size()), withdrawn);
        // In this order, with nothing else said after the last.
        qsizetype at = 0;
        for (const QString& text : said) {
            // Skips texts the row does not name, such as progress between two ends. Stepping past
            // each match keeps one text from serving two expectations, and a text said too early
            // is not found any more.
            while (at < statuses.size() && !statuses[at].startsWith(text))
                ++at;
            QVERIFY2(at < statuses.size(), qPrintable(text + QStringLiteral(" not in ") + statuses.join(QLatin1Char('|'))));
            ++at;
        }
        // After the last match the position is one past it. Any text said later would leave it
        // short of the size.
        QCOMPARE(at, statuses.size());
    }

    // Closing that waits for the upload's end goes on when the channel
    // cannot be closed at that end.
    void closingGoesOnWhenTheChannelCannotBeClosed()
    {
        Answers = {QStringLiteral("yes")};
        // With 251 bytes acknowledged and a block on its way, Close asks, gets Yes, and has to
        // wait for the upload's end. No grant may have come yet.
        for (const char* step : {"window:4", "upload:1200", "id", "ack", "close"})
            Do(QString::fromLatin1(step));
        QCOMPARE(ReadyToClose, 0);
        // Set only now, so that the first failing call is the one that closes the channel when the
        // ack ends the upload.
        Link->CloseFails = true;
        Do(QStringLiteral("ack"));
        QCOMPARE(Ends, QStringList{"Cancelled Upload"});
        // Exactly one: the failed call must neither hold closing back nor grant it twice.
        QCOMPARE(ReadyToClose, 1);
    }

    // Questions answered late, or never, while events go on; questions about
    // a request made while an upload runs; closing; the telephone's requests.
    void questionsWhileEventsGoOn_data()
    {
        // The rows use the answer "later" to keep a question open over the next steps, then settle
        // it by a step "answer:...", or let an event withdraw it.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("ends");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("withdrawn");

        const QString loaded = QStringLiteral("SK7-Programm ins K7-Telefon geladen. 600\u00A0Bytes in ");
        const QStringList later{QStringLiteral("later")};
        // The ack that comes while the question is open must not count for the second block. That
        // block is sent again after the Yes: 1, 2, 2, 3 make 4.
        QTest::newRow("time-out answered after a stray reply")
            << "upload:600 id ack silence ack answer:yes acks" << later << QStringList{"Done Upload"} << loaded << 4
            << 1 << 0;
        QTest::newRow("time-out, the server ends before the answer: a late answer changes nothing")
            << "upload:600 id ack silence quit answer:yes" << later << QStringList{"ServerGone Upload"}
            << "Der QBP-Server wurde beendet. 251\u00A0von\u00A0600\u00A0Bytes in " << 2 << 1 << 1;
        QTest::newRow("time-out never answered, cancelled")
            << "upload:600 id ack silence cancel" << later << QStringList{"Cancelled Upload"}
            << "Aktion abgebrochen. 251\u00A0von\u00A0600\u00A0Bytes in " << 2 << 1 << 1;
        // No block of the first upload had gone, so it ends at once and its question is withdrawn.
        // The two blocks counted are those of the new one, 251 + 49.
        QTest::newRow("no K7, a new upload at the open question")
            << "upload:600 id456 upload:300 id acks" << later << QStringList{"Cancelled Upload", "Done Upload"}
            << "SK7-Programm ins K7-Telefon geladen. 300\u00A0Bytes in " << 2 << 1 << 1;
        // The channel is free again before the Yes, so the second try gets through. The question
        // was answered, not withdrawn.
        QTest::newRow("channel taken, freed, then retry")
            << "take0 reset free0 answer:yes ack" << later << QStringList{"Done Reset"} << "K7 hat Reset bestätigt."
            << 0 << 1 << 0;
        // A request while an upload runs asks first; the upload goes on meanwhile.
        QTest::newRow("reset during the upload, yes after a block")
            << "upload:600 id reset ack answer:yes ack ack" << later << QStringList{"Cancelled Upload", "Done Reset"}
            << "K7 hat Reset bestätigt." << 2 << 1 << 0;
        QTest::newRow("reset during the upload, no: the upload goes on")
            << "upload:600 id reset acks" << QStringList{"no"} << QStringList{"Done Upload"} << loaded << 3 << 1 << 0;
        // "acks" stops at the end of the upload, when the question has lost its point: it is
        // withdrawn, and the reset goes out without an answer from the user. The last ack is the
        // reset's.
        QTest::newRow("reset during the upload, which ends while asked: the reset goes on")
            << "upload:600 id reset acks ack" << later << QStringList{"Done Upload", "Done Reset"}
            << "K7 hat Reset bestätigt." << 3 << 1 << 1;
        // A start has two reasons to ask: an upload under way and a program held in part. The one
        // Yes has to cover both, so the number asked is 1.
        QTest::newRow("start during the upload, yes: no second question")
            << "upload:600 id ack run answer:yes ack ack" << later << QStringList{"Cancelled Upload", "Done Run"}
            << "Programm wurde gestartet." << 2 << 1 << 0;
        // The refused upload left 251 of 600 bytes in the telephone. Nothing is under way any
        // more, yet the start asks first.
        QTest::newRow("start of a program held in part asks")
            << "upload:600 id ack nak run ack" << QStringList{"yes"} << QStringList{"Refused Upload", "Done Run"}
            << "Programm wurde gestartet." << 2 << 1 << 0;
        QTest::newRow("start of a program held in part, no") << "upload:600 id ack nak run" << QStringList{"no"}
                                                             << QStringList{"Refused Upload"}
                                                             << "Übertragung abgelehnt / gescheitert. 251\u00A0von\u00A0600\u00A0Bytes in "
                                                             << 2 << 1 << 0;
        // The time-out's question waits until the one about the upload is settled: "no" answers
        // the first, "yes" is the retry. The first block is sent twice, then the other two: 4.
        QTest::newRow("a block times out while the user is asked about the upload")
            << "upload:600 id reset silence answer:no answer:yes acks" << QStringList{"later", "later"}
            << QStringList{"Done Upload"} << loaded << 4 << 2 << 0;
        // The first block has timed out, so none is awaited when the Yes comes: the reset goes out
        // at once. The question about the time-out is never put, hence 1 asked and none withdrawn.
        QTest::newRow("a block times out while asked, yes ends both questions")
            << "upload:600 id reset silence answer:yes ack" << later << QStringList{"Cancelled Upload", "Done Reset"}
            << "K7 hat Reset bestätigt." << 1 << 1 << 0;
        // The block on its way is answered first.
        QTest::newRow("a radio request during the upload") << "upload:600 id radio ack ack" << QStringList{"yes"}
                                                           << QStringList{"Cancelled Upload", "Done Radio"}
                                                           << "K7 hat bestätigt." << 1 << 1 << 0;
        // A server whose end this client never heard of, replaced by a new one.
        QTest::newRow("the work of a vanished server ends") << "reset vanish run ack" << QStringList{}
                                                            << QStringList{"ServerGone Reset", "Done Run"}
                                                            << "Programm wurde gestartet." << 0 << 0 << 0;
        // The channel kept by a request whose answer came meanwhile goes
        // when the newer request, which could not open its own, is given up.
        QTest::newRow("channel taken while an earlier request held another")
            << "tx take0 reset ack answer:no" << later << QStringList{"Done Radio", "ChannelTaken Reset"}
            << "Verbindung konnte nich hergestellt werden!" << 0 << 1 << 0;
        // Retry sends the start again as the same piece of work. It is announced once and ends
        // once, as Done Run.
        QTest::newRow("a start sent again after its time-out") << "run silence ack" << QStringList{"retry"}
                                                               << QStringList{"Done Run"}
                                                               << "Programm wurde gestartet." << 0 << 1 << 0;
    }

    void questionsWhileEventsGoOn()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, ends);
        QFETCH(QString, status);
        QFETCH(int, blocks);
        QFETCH(int, asked);
        QFETCH(int, withdrawn);
        Check(steps, answers, ends, status, blocks, asked, withdrawn);
    }

    // A start lets its channel go as soon as it is sent: the first time, and
    // again when Retry sends it after its time-out.
    void startLetsTheChannelGoAtOnce()
    {
        Answers = {QStringLiteral("later")};
        Do(QStringLiteral("run"));
        // The answer is still awaited here; the reply to a start does not need the channel to stay
        // open.
        QCOMPARE(Link->Channel, -1);
        Do(QStringLiteral("silence"));
        Do(QStringLiteral("answer:yes"));
        // The first start and the one sent by Retry. The second has to be the same RunBlock, and
        // it lets the channel go just as the first did.
        QCOMPARE(Link->Sent.size(), std::size_t(2));
        QCOMPARE(Link->Sent.back().Bytes, RunBlock);
        QCOMPARE(Link->Channel, -1);
        // Without a channel the start is still the operation under way. Only the ack below ends
        // it.
        QCOMPARE(Conversation->OperationState(), opRun);
        Do(QStringLiteral("ack"));
        QCOMPARE(Ends, QStringList{"Done Run"});
    }

    // Closing: at most one question about the upload, one about the
    // transmitter, then the switch-off awaited; the program may end once
    // the telephone took it.
    void closing_data()
    {
        // These rows do not end idle in each case, so they have columns of their own in place of
        // those that Check needs.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QList<int>>("asked"); // the kinds of question, in order
        QTest::addColumn<int>("ready");        // times closing was granted
        QTest::addColumn<bool>("transmitter"); // on at the end
        QTest::addColumn<QString>("sentLast"); // the last bytes the telephone got, in hex

        // Held as int because the column is a list of int; the kinds of the questions are
        // converted in the same way before they are compared.
        const int endUpload = TQuestion::EndUpload;
        const int transmitter = TQuestion::TransmitterOn;
        // An empty sentLast means that the last bytes are not compared. Here nothing was sent at
        // all, so there would be no last entry to look at.
        QTest::newRow("nothing under way") << "close" << QStringList{} << QList<int>{} << 1 << false << "";
        // The block on its way is answered first.
        QTest::newRow("upload, yes") << "upload:600 id ack close ack" << QStringList{"yes"} << QList<int>{endUpload} << 1
                                     << false << "12010008fb";
        // With No the upload goes on to its end, and that end must not close the program after
        // all: closing is granted 0 times.
        QTest::newRow("upload, no") << "upload:600 id ack close acks" << QStringList{"no"} << QList<int>{endUpload} << 0
                                    << false << "";
        // 0d is the switch-on sent by "tx", 0e the switch-off sent by the Yes. Closing is granted
        // only when the second ack has come.
        QTest::newRow("transmitter on, switched off") << "tx ack close ack" << QStringList{"yes"}
                                                      << QList<int>{transmitter} << 1 << false << "0e";
        // No means leaving it on and closing all the same: granted at once, with nothing sent
        // after the 0d.
        QTest::newRow("transmitter on, left on") << "tx ack close" << QStringList{"no"} << QList<int>{transmitter} << 1
                                                 << true << "0d";
        QTest::newRow("transmitter on, cancel keeps the window") << "tx ack close" << QStringList{"cancel"}
                                                                  << QList<int>{transmitter} << 0 << true << "0d";
        // The telephone did not take the switch-off, so the transmitter counts as on, and closing
        // is given up.
        QTest::newRow("transmitter on, the switch-off refused") << "tx ack close nak" << QStringList{"yes"}
                                                                 << QList<int>{transmitter} << 0 << true << "0e";
        // One question about the upload, one about the transmitter: the
        // switch-off does not ask about the upload again.
        QTest::newRow("upload with the transmitter on") << "tx ack upload:600 id ack close ack ack"
                                                        << QStringList{"yes", "yes"}
                                                        << QList<int>{endUpload, transmitter} << 1 << false << "0e";
        // The question about the upload lapses when "acks" finishes it. Closing goes on by itself
        // to the question about the transmitter, whose "yes" is the second answer.
        QTest::newRow("upload ends while asked, then the transmitter")
            << "tx ack upload:600 id close acks ack" << QStringList{"later", "yes"}
            << QList<int>{endUpload, transmitter} << 1 << false << "0e";
        // The second close neither asks again nor adds a grant: one question and one grant for
        // both.
        QTest::newRow("a second close while asked asks nothing more") << "tx ack close close answer:yes ack"
                                                                      << QStringList{"later"} << QList<int>{transmitter}
                                                                      << 1 << false << "0e";
        // Its switch-off was on its way: once taken, nothing is left to ask,
        // and a Yes that comes late switches nothing on.
        QTest::newRow("the transmitter goes off while asked") << "tx ack tx close ack answer:yes" << QStringList{"later"}
                                                              << QList<int>{transmitter} << 1 << false << "0e";
        // The second "tx" has sent 0e, not yet answered. A Yes that toggled would end with 0d and
        // the transmitter on; it has to send 0e, whatever is still on its way.
        QTest::newRow("yes sends only the switch-off") << "tx ack tx close answer:yes ack ack"
                                                       << QStringList{"later"} << QList<int>{transmitter} << 1 << false
                                                       << "0e";
    }

    // Plays the steps without Check, as work may be left over and a grant may be missing on
    // purpose. It compares the kinds of question, the grants, the transmitter's state and the last
    // bytes sent.
    void closing()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, answers);
        QFETCH(QList<int>, asked);
        QFETCH(int, ready);
        QFETCH(bool, transmitter);
        QFETCH(QString, sentLast);
        Answers = answers;
        for (const QString& step : steps.split(QLatin1Char(' ')))
            Do(step);
        QList<int> kinds;
        for (const TQuestion& question : Asked)
            kinds << question.Kind;
        QCOMPARE(kinds, asked);
        QCOMPARE(ReadyToClose, ready);
        QCOMPARE(Conversation->TransmitterOn(), transmitter);
        // Five bytes show a one-byte command whole and a block up to the end of its header. In
        // 12010008fb the address is 0008fb, that is 0x0800 + 251, the second block: nothing more
        // was sent after the Yes.
        if (!sentLast.isEmpty())
            QCOMPARE(Link->Sent.back().Bytes.left(5).toHex(), sentLast.toLatin1());
        QVERIFY(Answers.isEmpty());
        QCOMPARE(Errors, 0);
        // At most one end each, as against exactly one in Check.
        for (const auto& [work, kind] : StartedWork)
            QVERIFY2(EndsOfWork[work] <= 1, qPrintable(WorkName(kind)));
    }

    // Which of the telephone's requests are usable, as the machine goes.
    void requestsUsable_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("usable");
        // Converted to int so that the column and the comparison need no type registered with Qt
        // for the enumeration.
        const int none = int(TRequestsUsable::None);
        const int resetAndOff = int(TRequestsUsable::ResetAndOff);
        const int all = int(TRequestsUsable::All);
        // The empty step list plays nothing and shows the state of a new conversation.
        QTest::newRow("at first") << "" << QStringList{} << resetAndOff;
        QTest::newRow("a new image") << "new" << QStringList{} << none;
        // A new image takes the requests away; the first answer to one of its blocks gives all of
        // them back, long before the upload is done.
        QTest::newRow("its first block answered") << "new upload:600 id ack" << QStringList{} << all;
        // A refusal counts as well: what matters is that the telephone answered a block, not that
        // it took it.
        QTest::newRow("its first block refused") << "new upload:600 id nak" << QStringList{} << all;
        // Without an answered block, giving up returns to what was usable at first. In the next
        // rows a wrong device or a taken channel leaves nothing usable.
        QTest::newRow("identification given up") << "new upload:600 silence" << QStringList{"abort"} << resetAndOff;
        QTest::newRow("cancelled before a block") << "new upload:600 cancel" << QStringList{} << resetAndOff;
        QTest::newRow("no K7, abort") << "new upload:600 id456" << QStringList{"abort"} << none;
        QTest::newRow("channel taken, abort") << "take0 new upload:600" << QStringList{"abort"} << none;
        // An error of the link at the file's open leaves them off.
        QTest::newRow("no server") << "unreachable new upload:600" << QStringList{} << none;
        QTest::newRow("the server ends before a block") << "new upload:600 quit" << QStringList{} << none;
        // The block is answered after the cancel, while the upload only waits for it. That answer
        // still makes all requests usable.
        QTest::newRow("a block answered while the upload stops") << "new window:4 upload:1200 id cancel ack"
                                                                 << QStringList{} << all;
        // The ack here is for a block of the old image. It must not make the requests usable for
        // the new one, of which nothing has been sent.
        QTest::newRow("a block of the upload before a new image") << "window:4 upload:1200 id new ack"
                                                                   << QStringList{} << none;
    }

    void requestsUsable()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, answers);
        QFETCH(int, usable);
        Answers = answers;
        // Splitting an empty text gives one empty part, which Act would refuse as an unknown step.
        // Dropping empty parts makes the row "at first" play nothing.
        for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            Do(step);
        QCOMPARE(int(Conversation->RequestsUsable()), usable);
    }

    // A block sent again after a time-out is the one sent before, byte for
    // byte; the image arrives whole and in order.
    void blocksCarryTheImageInOrder()
    {
        Answers = {QStringLiteral("retry")};
        for (const char* step : {"upload:600", "id", "ack", "silence", "acks"})
            Do(QString::fromLatin1(step));
        QByteArray received;
        // The address the next new block must have. It moves on by the bytes received, so a gap or
        // an overlap between two blocks fails at once.
        std::int32_t address = ProgramBaseAddress;
        QByteArray previous;
        for (const TFakeDeviceLink::TSent& sent : Link->Sent) {
            if (!sent.Bytes.startsWith('\x12'))
                continue;
            // Skips the second block when it comes again. Should it differ in a single byte, it
            // would not be skipped, and would then fail on its address: 0x08fb, where 0x09f6 is
            // expected by that time.
            if (sent.Bytes == previous)
                continue;
            // Address bytes 2 to 4, highest first, each made unsigned before it is shifted so that
            // no sign is carried into the higher bits.
            const std::int32_t at = (std::uint8_t(sent.Bytes[2]) << 16) | (std::uint8_t(sent.Bytes[3]) << 8)
                                  | std::uint8_t(sent.Bytes[4]);
            QCOMPARE(at, address);
            // The five bytes before are the header; the rest is a piece of the image.
            received += sent.Bytes.mid(5);
            address += std::int32_t(sent.Bytes.size() - 5);
            previous = sent.Bytes;
        }
        const TByteArray image = Image(600);
        QCOMPARE(received, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
        // The block sent twice counts once: 600, not 851.
        QCOMPARE(Conversation->AcknowledgedBytes(), 600);
        QCOMPARE(Conversation->ProgramHeld(), TProgramHeld::Whole);
    }

    // The upload's time counts while its blocks go: not the user's thinking
    // at the no-K7 question before them, nor at a time-out's question.
    void figuresLeaveTheQuestionsOut()
    {
        // Both questions stay open over a "sleep" of 400 ms. The first Yes ignores the wrong
        // device, the second sends the unanswered block again.
        Answers = {QStringLiteral("later"), QStringLiteral("later")};
        for (const char* step : {"upload:600", "id456", "sleep", "answer:yes", "ack", "silence", "sleep", "answer:yes", "acks"})
            Do(QString::fromLatin1(step));
        QCOMPARE(Ends, QStringList{"Done Upload"});
        // The two sleeps make 0.8 s. Counting even one of them would exceed the limit of 0.2 s,
        // which leaves room for the blocks themselves.
        QVERIFY2(Conversation->UploadSeconds() < 0.2, qPrintable(QString::number(Conversation->UploadSeconds())));
    }

    // The reply's bytes are kept as they come, whoever awaits them.
    void repliesAreStored_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("start");
        // The buffer holds 256 bytes; the 44 beyond that are cut off, and the length says 256, not
        // 300.
        QTest::newRow("300 bytes: 256 kept") << QVariant(QByteArray(300, '\x07')) << 256 << QByteArray(256, '\x07');
        // One byte is written over the first of the identity, and the length becomes 1. The bytes
        // behind it stay: 15, then 01 and 455 from the reply before.
        QTest::newRow("shorter: the earlier bytes behind") << QVariant(QByteArray("\x15", 1)) << 1
                                                           << QByteArray("\x15" "\x01" "455", 5);
        // A text is not taken for bytes even though its one character is 06. Length and buffer
        // remain those of the identity, 9 bytes.
        QTest::newRow("text is no reply") << QVariant(QStringLiteral("\x06")) << 9 << K7Identity;
        QTest::newRow("a number is no reply") << QVariant(6) << 9 << K7Identity;
    }
    // The upload and its identification come first, so that the buffer holds nine known bytes
    // which a reply can overwrite or leave.
    void repliesAreStored()
    {
        QFETCH(QVariant, reply);
        QFETCH(int, length);
        QFETCH(QByteArray, start);
        Do(QStringLiteral("upload:600"));
        Do(QStringLiteral("id"));
        // Given to the conversation directly, not through the link, as a value of another type is
        // to be tried as well.
        Conversation->Receive(reply);
        QCOMPARE(int(Conversation->ReplyLength()), length);
        // Compares only as many bytes as the row names; what lies behind them in the buffer is
        // left open.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(Conversation->ReplyBuffer().data()), start.size()), start);
    }

    // A channel that cannot be closed at the end: the end is told once; the
    // connection that ends with the failed call ends nothing more and is
    // said in the status line, with no error for a request of the user's.
    void closingThatFailsEndsOnce()
    {
        Do(QStringLiteral("reset"));
        // Set after the reset has gone out, so that the failing call is the closing of the channel
        // that follows the ack.
        Link->CloseFails = true;
        Do(QStringLiteral("ack"));
        QCOMPARE(Ends, QStringList{"Done Reset"});
        // The reset's own text has been replaced by that of the failed call, which is the later of
        // the two.
        QCOMPARE(Status, QStringLiteral("Der QBP-Server antwortet nicht (Kanal schließen)."));
        QCOMPARE(Errors, 0);
        // The server's end and a cancel after it find nothing under way. The number of ends has to
        // stay at 1.
        Link->Quit();
        Do(QStringLiteral("cancel"));
        QCOMPARE(Ends.size(), 1);
    }
};

// Gives the program a main with a core application and no graphical part. The include after it
// brings in the code moc makes for the class above, needed because the Q_OBJECT stands in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestConversationTable)
#include "tst_ConversationTable.moc"
