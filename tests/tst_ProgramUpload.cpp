// The program upload end to end: the loader window opens a program file and
// uploads it into a real qbp-server's simulated telephone.

#include "LoaderLink.h"
#include "TestSupport.h"

#include <QLocalServer>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

constexpr int WaitMs = 30000;

const QString Success = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
const QString Opening = QStringLiteral("Öffnen einer SK7-Binärdatei...");
const QString NoAnswer = QStringLiteral("Keine Antwort des Gerätes!");
const QString Abort = QStringLiteral("&Abbrechen");
const QString Retry = QStringLiteral("&Wiederholen");
const QString Ignore = QStringLiteral("&Ignorieren");

bool ButtonsEnabled(const TK7MemLoaderFm& window)
{
    return window.RunBtn->isEnabled() && window.ResetBtn->isEnabled() && window.AusBtn->isEnabled();
}

bool ButtonsDisabled(const TK7MemLoaderFm& window)
{
    return !window.RunBtn->isEnabled() && !window.ResetBtn->isEnabled() && !window.AusBtn->isEnabled();
}

} // namespace

class TestProgramUpload : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;
    QString Name;
    std::unique_ptr<TModalAnswerer> Answerer;
    std::unique_ptr<TK7MemLoaderFm> Window;
    std::unique_ptr<TQBP_AutoServ> Other;

    // Opens the program file through the open button; answers queued before
    // are used by the boxes that follow.
    void OpenProgram(const QByteArray& image, const QStringList& answers = {})
    {
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image));
        for (const QString& answer : answers)
            Answerer->Expect(answer);
        Window->OpenBtn->click();
    }

    bool ChannelZeroFree() { return Other->OpenChannel(0) != 0 && Other->CloseChannel() != 0; }

private slots:
    void init()
    {
        Name = UniqueServerName(QStringLiteral("tst-upload"));
        Answerer = std::make_unique<TModalAnswerer>();
        Window = LoaderWindow(Name);
        Other = OtherClient(Name);
    }

    void cleanup()
    {
        Window.reset();
        Other.reset();
        Answerer.reset();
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
        QSignalSpy progress(Window->ProgressBar, &QProgressBar::valueChanged);
        // The one-byte file lacks the identifier: Ignore lets it go.
        OpenProgram(image, size < 6 ? QStringList{Ignore} : QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), Success, WaitMs);
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opIdle);
        QVERIFY(!Window->ProgressBar->isVisible());
        QCOMPARE(Window->ProgressBar->maximum(), 0x0800 + size);
        QVERIFY(ButtonsEnabled(*Window));
        // The bar moved with each block sent after the first one.
        QCOMPARE(progress.count(), blocks - 1);
        if (blocks > 1)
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
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("Übertragung abgelehnt / gescheitert."), WaitMs);
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opIdle);
        QVERIFY(Window->ProgressBar->isVisible());
        QCOMPARE(Window->ProgressBar->value(), 0x0800 + 2 * 251);
        QVERIFY(ButtonsEnabled(*Window));
        QVERIFY(ChannelZeroFree());
        const QByteArray ram = TelephoneRam(*Other);
        QCOMPARE(ram.mid(0x0800, 251), image.left(251));
        QCOMPARE(ram.mid(0x0800 + 251), QByteArray(0x8000 - 0x0800 - 251, '\0'));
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
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), Success, WaitMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("Aktion abgebrochen."), WaitMs);
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opIdle);
        QVERIFY(!Window->ProgressBar->isVisible());
        QVERIFY(!Window->RunBtn->isEnabled());
        QVERIFY(Window->ResetBtn->isEnabled());
        QVERIFY(Window->AusBtn->isEnabled());
        QVERIFY(ChannelZeroFree());
    }

    void missingIdentificationRetryAsksAgain()
    {
        Other->Configure(QStringLiteral("timeout=300 power=0"));
        const QByteArray image = ProgramImage(300);
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image));
        Answerer->ExpectAfter([this] { Other->Configure(QStringLiteral("power=1")); }, Retry);
        Window->OpenBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), Success, WaitMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), Success, WaitMs);
        Other->Configure(settings);

        OpenProgram(ProgramImage(40), {Abort});
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered() && Window->OperationState == TK7MemLoaderFm::opIdle, WaitMs);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text,
                 QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!\n"
                                "(Der Gerätetyp in der Seriennummer lautet nicht \"455\")."));
        QCOMPARE(Answerer->Seen[0].Icon, QMessageBox::Information);
        QCOMPARE(Answerer->Seen[0].Buttons, QStringList({Abort, Ignore}));
        QCOMPARE(Window->StatusText(), Opening);
        QVERIFY(ButtonsDisabled(*Window));
        QVERIFY(!Window->ProgressBar->isVisible());
        // Channel 0 stays the loader's.
        QCOMPARE(Other->OpenChannel(0), QbpFalse);

        const QByteArray image = ProgramImage(700);
        OpenProgram(image, {Ignore});
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), Success, WaitMs);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 700), image);
    }

    void channelHeldByAnotherClient()
    {
        QCOMPARE(Other->OpenChannel(0), QbpTrue);
        OpenProgram(ProgramImage(100), {Abort});
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(Window->StatusText(), QStringLiteral("Verbindung konnte nich hergestellt werden!"));
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opIdle);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text,
                 QStringLiteral("Der QBP-Kanal 0 konnte nicht geöffnet werden.\n(Warscheinlich hat noch ein "
                                "anderes QBP-Programm eine Verbindung auf diesem Kanal.)"));
        QCOMPARE(Answerer->Seen[0].Buttons, QStringList({Abort, Retry}));

        const QByteArray image = ProgramImage(100);
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image));
        Answerer->ExpectAfter([this] { Other->CloseChannel(); }, Retry);
        Window->OpenBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), Success, WaitMs);
        QCOMPARE(Answerer->Seen.size(), 2);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 100), image);
    }

    void serverKilledDuringTheUpload()
    {
        // A server of the test's own, that leaves the third block unanswered.
        QProcess server;
        server.start(QbpServerProgram(), {QStringLiteral("--name"), Name, QStringLiteral("--drop"),
                                          QStringLiteral("3"), QStringLiteral("--timeout"), QStringLiteral("60000")});
        QVERIFY(server.waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(ServerAnswers(Name), WaitMs);
        QVERIFY(Window->QBP->LineState().contains(QStringLiteral("drop=3")));

        OpenProgram(ProgramImage(600));
        QTRY_COMPARE_WITH_TIMEOUT(Window->UploadAddress, 0x0800 + 600, WaitMs);
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opUpload);
        Answerer->Expect(QStringLiteral("OK"));
        server.kill();
        QVERIFY(server.waitForFinished(WaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(Answerer->Seen.size(), 1, WaitMs);
        QCOMPARE(Answerer->Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(Answerer->Seen[0].Text, QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen."));
        QVERIFY(!Window->QBP->Connected());

        // The next request starts a new server and the loader works on.
        Window->ResetBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        const QByteArray image = ProgramImage(600);
        OpenProgram(image);
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), Success, WaitMs);
        QCOMPARE(TelephoneRam(*Other).mid(0x0800, 600), image);
        QCOMPARE(Answerer->Unexpected, 0);
        QLocalServer::removeServer(QbpSocketName(Name));
    }

    // A file opened while an upload is under way ends that upload: the
    // telephone's answers to it send nothing of the new image.
    void newFileDuringAnUploadEndsIt()
    {
        Other->Configure(QStringLiteral("delay=20"));
        const QByteArray first = ProgramImage(30719);
        OpenProgram(first);
        QTRY_VERIFY_WITH_TIMEOUT(Window->UploadAddress > 0x0800 + 3 * 251, WaitMs);
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opUpload);

        QByteArray second(30719, '\x5A'); // no identifier: the box stays up while answers arrive
        Answerer->Expect(WriteTestFile(Dir.path(), QStringLiteral("second.sk7"), second));
        Answerer->ExpectAfter([] { QTest::qWait(400); }, Abort);
        Window->OpenBtn->click();
        QTest::qWait(300);

        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Unexpected, 0);
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opIdle);
        QVERIFY(!Window->ProgressBar->isVisible());
        QVERIFY(Window->StatusText().isEmpty());
        const QByteArray ram = TelephoneRam(*Other).mid(0x0800, 30719);
        QVERIFY(!ram.contains(QByteArray(16, '\x5A')));
    }

    void emptyReplyIsARefusal()
    {
        Window->ReplyBuffer[0] = 0x06;
        Window->ReplyLength = 1;
        Window->OperationState = TK7MemLoaderFm::opUpload;
        Window->QBPReceive(Window->QBP, QVariant(QByteArray()));
        QCOMPARE(Window->ReplyLength, 0);
        QCOMPARE(Window->StatusText(), QStringLiteral("Übertragung abgelehnt / gescheitert."));
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opIdle);
        QVERIFY(ButtonsEnabled(*Window));
    }

    void replyThatIsNoByteStringIsIgnored_data()
    {
        QTest::addColumn<QVariant>("block");
        QTest::newRow("text") << QVariant(QStringLiteral("\x06"));
        QTest::newRow("number") << QVariant(6);
        QTest::newRow("nothing") << QVariant();
    }
    void replyThatIsNoByteStringIsIgnored()
    {
        QFETCH(QVariant, block);
        Window->ReplyBuffer[0] = 0x15;
        Window->ReplyLength = 1;
        Window->OperationState = TK7MemLoaderFm::opUpload;
        Window->QBPReceive(Window->QBP, block);
        QCOMPARE(Window->ReplyBuffer[0], 0x15);
        QCOMPARE(Window->ReplyLength, 1);
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opUpload);
        QVERIFY(Window->StatusText().isEmpty());
        QVERIFY(!Window->QBP->Connected());
    }

    void replyWhileIdleIsOnlyStored()
    {
        QByteArray reply(300, '\x06');
        reply[255] = 'x';
        Window->QBPReceive(Window->QBP, QVariant(reply));
        QCOMPARE(Window->ReplyLength, 256);
        QCOMPARE(Window->ReplyBuffer[255], 'x');
        QCOMPARE(Window->OperationState, TK7MemLoaderFm::opIdle);
        QVERIFY(Window->StatusText().isEmpty());
        QVERIFY(!Window->QBP->Connected());
    }
};

QTEST_MAIN(TestProgramUpload)
#include "tst_ProgramUpload.moc"
