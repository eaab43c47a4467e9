// The window and k7load against servers of the same settings: each piece of
// work ends with the same outcome and says so in the same words.

#include "LoaderLink.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

namespace {

constexpr int WaitMs = 30000;
const QString Abort = QStringLiteral("&Abbrechen");

QString K7LoadProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("k7load"));
}

} // namespace

class TestSameOutcome : public QObject {
    Q_OBJECT

    QTemporaryDir Dir;
    QProcess Server;
    QString Name;

    [[nodiscard]] bool StartServer(const QStringList& options)
    {
        Name = UniqueServerName(QStringLiteral("tst-same"));
        return StartQbpServer(Server, Name, options, WaitMs);
    }

private slots:
    void cleanup()
    {
        if (Server.state() != QProcess::NotRunning) {
            Server.terminate();
            Server.waitForFinished(WaitMs);
        }
    }

    void sameOutcome_data()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<QString>("configure"); // the telephone's settings; "channel": another client holds 0
        QTest::addColumn<QString>("work");      // upload, run, reset
        QTest::addColumn<QStringList>("answers"); // the window's boxes
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inABox"); // the window says it in a box, else in its status line

        const QStringList none;
        const QStringList quick{QStringLiteral("--timeout"), QStringLiteral("200")};
        QTest::newRow("loaded") << none << QString() << "upload" << QStringList{} << 0
                                << QStringLiteral("SK7-Programm ins K7-Telefon geladen.") << false;
        QTest::newRow("block refused") << QStringList{QStringLiteral("--refuse"), QStringLiteral("2")} << QString()
                                       << "upload" << QStringList{} << 4
                                       << QStringLiteral("Übertragung abgelehnt / gescheitert. 251\u00A0von\u00A0600\u00A0Bytes in ")
                                       << false;
        QTest::newRow("no K7") << QStringList{QStringLiteral("--type"), QStringLiteral("456")} << QString() << "upload"
                               << QStringList{Abort} << 3
                               << QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!\n"
                                                 "(Der Gerätetyp in der Seriennummer lautet nicht \"455\").")
                               << true;
        QTest::newRow("no answer") << quick << QStringLiteral("power=0") << "upload" << QStringList{Abort} << 5
                                   << QStringLiteral("Aktion abgebrochen.") << false;
        // The text: the holder as the server names it, the same account too.
        QTest::newRow("channel taken") << none << QStringLiteral("channel") << "upload" << QStringList{Abort} << 6
                                       << QStringLiteral("<holder>") << true;
        QTest::newRow("start refused") << none << QString() << "run" << QStringList{} << 4
                                       << QStringLiteral("Programmstart verweigert (NAK).") << false;
        QTest::newRow("reset") << none << QString() << "reset" << QStringList{} << 0
                               << QStringLiteral("K7 hat Reset bestätigt.") << false;
        QTest::newRow("reset unanswered") << quick << QStringLiteral("power=0") << "reset" << QStringList{Abort} << 5
                                          << QStringLiteral("Aktion abgebrochen.") << false;
        // No server runs and none may be started: the open sequence's box, its cause below.
        QTest::newRow("no server") << none << QStringLiteral("no server") << "upload" << QStringList{QStringLiteral("OK")}
                                   << 6 << QStringLiteral("Konnte SK7-Programm nicht öffnen!") << true;
    }

    void sameOutcome()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(QString, configure);
        QFETCH(QString, work);
        QFETCH(QStringList, answers);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QFETCH(bool, inABox);
        const bool noServer = configure == QLatin1String("no server");
        // Another client, holding channel 0 for as long as the test runs.
        std::unique_ptr<TQBP_AutoServ> other;
        if (noServer) {
            Name = UniqueServerName(QStringLiteral("tst-same-none"));
        } else {
            QVERIFY(StartServer(serverOptions));
            other = OtherClient(Name);
            if (configure == QLatin1String("channel")) {
                QVERIFY(OpenedChannel(*other, 0));
                text = ChannelHolderText(*other, 0);
            } else if (!configure.isEmpty())
                other->Configure(configure);
        }
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), ProgramImage(600));

        // k7load first: the window keeps channel 0 after a telephone that is no K7.
        QStringList arguments{QStringLiteral("--server"), Name, QStringLiteral("--retries"), QStringLiteral("0")};
        if (noServer)
            arguments << QStringLiteral("--no-start");
        if (work == QLatin1String("upload"))
            arguments << file;
        else
            arguments << QStringLiteral("--") + work;
        QProcess k7load;
        k7load.start(K7LoadProgram(), arguments);
        QVERIFY(k7load.waitForFinished(WaitMs));
        const QString said = QString::fromLocal8Bit(k7load.readAllStandardError());
        QCOMPARE(k7load.exitCode(), exitCode);
        // Without a server the window's open sequence puts its own text above
        // the cause; k7load, whose file was fine, heads with the cause.
        QVERIFY2(said.contains(text) != noServer, qPrintable(said));

        TModalAnswerer answerer;
        const std::unique_ptr<TK7MemLoaderFm> window = LoaderWindow(Name);
        if (noServer)
            Find<TQBP_AutoServ>(*window, "QBP")->ConnectKind = ckRunningInstance;
        for (const QString& answer : answers)
            answerer.Expect(answer);
        // Run is usable only after an upload: its command is enabled here so
        // that it can be given alone.
        if (work == QLatin1String("upload")) {
            window->OpenProgramFile(file);
        } else if (work == QLatin1String("run")) {
            auto* run = Find<QAction>(*window, "RunAct");
            run->setEnabled(true);
            run->trigger();
        } else {
            QTest::mouseClick(Find<QToolButton>(*window, "ResetBtn"), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(answerer.AllAnswered(), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!Find<TConversation>(*window, "Conversation")->UploadUnderWay()
                                     && !Find<TConversation>(*window, "Conversation")->Awaiting(),
                                 WaitMs);
        QCOMPARE(answerer.Unexpected, 0);
        const QString shown = inABox ? answerer.Seen.last().Text : window->StatusText();
        QVERIFY2(shown.startsWith(text), qPrintable(shown));
        // The cause, too, in the same words.
        if (inABox && !answerer.Seen.last().Detail.isEmpty())
            QVERIFY2(said.contains((noServer ? QString() : answerer.Seen.last().Text + QLatin1Char('\n'))
                                   + answerer.Seen.last().Detail),
                     qPrintable(said));
    }

    // A file that exists but cannot be read: both say why, in the system's
    // words, below the same text, before any server is asked.
    void unreadableFileSaysWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // %1: the path
        QTest::newRow("no permission") << "denied" << "Die Datei \"%1\" kann nicht geöffnet werden: Keine Berechtigung";
#ifdef Q_OS_LINUX
        // A process's own memory has nothing at address 0: reading it fails.
        QTest::newRow("read error") << "/proc/self/mem"
                                    << "Die Datei \"%1\" kann nicht gelesen werden: Ein- oder Ausgabefehler";
#endif
    }
    void unreadableFileSaysWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString file = kind == QLatin1String("denied") ? UnreadableTestFile(Dir.path(), QStringLiteral("locked.sk7"))
                                                             : kind;
        reason = reason.arg(file);
        Name = UniqueServerName(QStringLiteral("tst-same")); // none runs: a file check that asked one would end in 6

        const bool denied = kind == QLatin1String("denied");
        QProcess k7load;
        if (denied)
            RunAsNobody(k7load);
        k7load.start(K7LoadProgram(), {QStringLiteral("--server"), Name, QStringLiteral("--no-start"), file});
        QVERIFY(k7load.waitForFinished(WaitMs));
        const QString said = QString::fromLocal8Bit(k7load.readAllStandardError());
        QCOMPARE(k7load.exitCode(), 2);
        QVERIFY2(said.contains(QStringLiteral("Konnte SK7-Programm nicht öffnen!\n(%1)").arg(reason)), qPrintable(said));

        TModalAnswerer answerer;
        const std::unique_ptr<TK7MemLoaderFm> window = LoaderWindow(Name);
        answerer.Expect(QStringLiteral("OK"));
        {
            std::optional<TReadsAsNobody> nobody;
            if (denied)
                nobody.emplace();
            window->OpenProgramFile(file);
        }
        QVERIFY(answerer.AllAnswered());
        QCOMPARE(answerer.Unexpected, 0);
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen.at(0).Text, QStringLiteral("Konnte SK7-Programm nicht öffnen!"));
        QCOMPARE(answerer.Seen.at(0).Detail, reason + QLatin1Char('.'));
        QCOMPARE(Program(*window)->Size(), 0);
    }
};

QTEST_MAIN(TestSameOutcome)
#include "tst_SameOutcome.moc"
