// A telephone on another machine, played on this one: k7load and the link
// reach a qbp-server through a throwaway sshd on 127.0.0.1, with keys that
// work, keys that do not, and a key restricted to one telephone.

#include "ServerLink.h"
#include "TestSupport.h"
#include "ThrowawaySshd.h"
#include "WindowParts.h"
#include "link/QBP_Server_TLB.h"
#include "phone/TelephoneDialog.h"
#include "phone/TranscriptView.h"
#include "protocol/QbpProtocol.h"
#include "rules/ProgramImage.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QToolButton>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int WaitMs = 60000;
// An unreachable server says why within this bound.
constexpr qint64 ReasonWithinMs = 5000;

QString BinFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
    qint64 Ms = 0;
};

} // namespace

class TestRemoteTelephone : public QObject {
    Q_OBJECT
private:
    TThrowawaySshd Sshd;
    QTemporaryDir Dir;
    const QString Allowed = UniqueServerName(QStringLiteral("bench"));

    QProcessEnvironment Environment(const QString& sshCommand, const QString& remoteServer = BinFile(QStringLiteral("qbp-server")))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QBP_SSH_COMMAND"), sshCommand);
        environment.insert(QStringLiteral("QBP_REMOTE_SERVER"), remoteServer);
        return environment;
    }

    void StartK7Load(QProcess& process, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        process.setProcessEnvironment(environment);
        process.start(BinFile(QStringLiteral("k7load")), arguments);
    }

    TRun K7Load(const QStringList& arguments, const QProcessEnvironment& environment)
    {
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        StartK7Load(process, arguments, environment);
        TRun run;
        if (!process.waitForFinished(WaitMs) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.Ms = clock.elapsed();
        run.ExitCode = process.exitCode();
        run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.Err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // The link of the loader, pointed at an address with the environment's ssh.
    std::unique_ptr<TQBP_AutoServ> Link(const QString& address)
    {
        QString error;
        const std::optional<TServerAddress> parsed = ParseServerAddress(address, &error);
        if (!parsed)
            qFatal("%s", qPrintable(error));
        auto link = std::make_unique<TQBP_AutoServ>();
        link->SetAddress(*parsed);
        link->ServerProgram = BinFile(QStringLiteral("qbp-server"));
        return link;
    }

    QString LineStateValue(TQBP_AutoServ& link, const QString& key)
    {
        for (const QString& line : link.LineState().split(QLatin1Char('\n')))
            if (line.startsWith(key + QLatin1Char('=')))
                return line.mid(key.size() + 1);
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        const QString why = Sshd.Start(Allowed, BinFile(QStringLiteral("qbp-server")));
        if (!why.isEmpty()) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL(qPrintable(QStringLiteral("CI runs the ssh tests, but sshd cannot run: ") + why));
            QSKIP(qPrintable(QStringLiteral("sshd cannot run here, the ssh tests are skipped: ") + why));
        }
    }

    // k7load uploads through ssh and starts the program; the link of the
    // loader, through ssh as well, finds the image in the far telephone's RAM.
    void uploadThroughSshByteForByte()
    {
        const QString name = UniqueServerName(QStringLiteral("far"));
        const QByteArray image = ProgramImage(30719);
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image);
        const TRun run = K7Load({file, QStringLiteral("--run"), QStringLiteral("--server"), Sshd.Address(name)},
                                Environment(Sshd.SshCommand()));
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        QVERIFY2(run.Err.contains(QStringLiteral("Programm wurde gestartet.")), qPrintable(run.Err));

        qputenv("QBP_SSH_COMMAND", Sshd.SshCommand().toLocal8Bit());
        qputenv("QBP_REMOTE_SERVER", QFile::encodeName(BinFile(QStringLiteral("qbp-server"))));
        const std::unique_ptr<TQBP_AutoServ> link = Link(Sshd.Address(name));
        QCOMPARE(TelephoneRam(*link).mid(0x0800, image.size()), image);
        QCOMPARE(LineStateValue(*link, QStringLiteral("running")), QStringLiteral("1"));
        link->Disconnect();
        qunsetenv("QBP_SSH_COMMAND");
        qunsetenv("QBP_REMOTE_SERVER");
    }

    // Across a network of 100 ms round trips the upload's blocks wait at the
    // far server, and arrive byte for byte.
    void uploadAcrossARoundTripByteForByte()
    {
        const QString name = UniqueServerName(QStringLiteral("across"));
        const QByteArray image = ProgramImage(30719);
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("across.sk7"), image);
        const TRun run = K7Load({file, QStringLiteral("--json"), QStringLiteral("--server"), Sshd.Address(name)},
                                Environment(Sshd.SshCommandAcross(BinFile(QStringLiteral("delay_relay")), 100)));
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        const QJsonObject result = QJsonDocument::fromJson(run.Out.toUtf8()).object();
        QCOMPARE(result.value(QStringLiteral("bytes")).toInt(), image.size());
        QCOMPARE(result.value(QStringLiteral("blocks")).toInt(), 123);
        // The upload's own time is part of the call's.
        const double upload = result.value(QStringLiteral("uploadSeconds")).toDouble(-1);
        QVERIFY2(upload > 0 && upload < result.value(QStringLiteral("seconds")).toDouble(), qPrintable(run.Out));

        const std::unique_ptr<TQBP_AutoServ> inspector = Link(Sshd.FarSocket(name));
        QCOMPARE(TelephoneRam(*inspector).mid(0x0800, image.size()), image);
        inspector->Disconnect();
    }

    // Ctrl+C in the middle of an upload across 100 ms round trips: what waits
    // at the far server is dropped, the block on the line is counted when its
    // answer comes, and the figure said is exactly what the telephone holds
    // of the image, not one block more or less.
    void ctrlCAcrossARoundTripSaysWhatTheTelephoneHolds()
    {
        const QString name = UniqueServerName(QStringLiteral("acrossc"));
        QProcess server;
        Sshd.StartFarServer(server, BinFile(QStringLiteral("qbp-server")), name, 19200);
        const std::unique_ptr<TQBP_AutoServ> inspector = Link(Sshd.FarSocket(name));
        QTRY_VERIFY_WITH_TIMEOUT(Connects(*inspector), WaitMs);
        const QByteArray image = ProgramImage(30719);
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("acrossc.sk7"), image);
        QProcess k7load;
        k7load.setChildProcessModifier([] { ::setpgid(0, 0); });
        StartK7Load(k7load, {file, QStringLiteral("--json"), QStringLiteral("--server"), Sshd.Address(name)},
                    Environment(Sshd.SshCommandAcross(BinFile(QStringLiteral("delay_relay")), 100)));
        // Some blocks in, many more waiting at the server.
        QTRY_VERIFY_WITH_TIMEOUT(TelephoneRam(*inspector).mid(0x0800 + 3 * 251, 6) == image.mid(3 * 251, 6), WaitMs);
        QCOMPARE(::kill(-pid_t(k7load.processId()), SIGINT), 0);
        QVERIFY(k7load.waitForFinished(WaitMs));
        const QString err = QString::fromLocal8Bit(k7load.readAllStandardError());
        QVERIFY2(k7load.exitCode() == 130, qPrintable(err));
        const QJsonObject result = QJsonDocument::fromJson(k7load.readAllStandardOutput()).object();
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
        const int said = result.value(QStringLiteral("bytes")).toInt(-1);
        QVERIFY2(said >= 3 * 251 && said < image.size(), qPrintable(QString::number(said)));
        QVERIFY2(err.contains(QStringLiteral("Aktion abgebrochen. %1\u00A0von\u00A030719\u00A0Bytes").arg(said)), qPrintable(err));
        // Nothing more arrives later: what waited at the server was dropped.
        QTRY_COMPARE_WITH_TIMEOUT(LineStateValue(*inspector, QStringLiteral("waiting")), QStringLiteral("0"), WaitMs);
        const QByteArray ram = TelephoneRam(*inspector).mid(0x0800, image.size());
        QCOMPARE(ram.left(said), image.left(said));
        QCOMPARE(ram.mid(said), QByteArray(image.size() - said, '\0'));
        inspector->Disconnect();
        server.kill();
        server.waitForFinished(WaitMs);
    }

    // The window through ssh: F5's upload and start arrive byte for byte,
    // and the connection button shows the far telephone's dialog on this
    // desktop, the same as the server's own, fed through the protocol: its
    // fields and state, the transcript of the far line, the RAM saved to a
    // file here, "Telefon zurücksetzen", and the settings with their checks.
    void windowThroughSsh()
    {
        ClearStoredSettings();
        qputenv("QBP_SSH_COMMAND", Sshd.SshCommand().toLocal8Bit());
        qputenv("QBP_REMOTE_SERVER", QFile::encodeName(BinFile(QStringLiteral("qbp-server"))));
        const QString name = UniqueServerName(QStringLiteral("window"));
        const QByteArray image = ProgramImage(5000);
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("window.sk7"), image);
        const QString ramFile = Dir.filePath(QStringLiteral("fern-ram.bin"));
        // Connected first, it keeps the far server (and its line settings)
        // while windows come and go.
        const std::unique_ptr<TQBP_AutoServ> link = Link(Sshd.Address(name));
        QCOMPARE(LineStateValue(*link, QStringLiteral("baud")), QStringLiteral("0"));
        bool answered = false;
        QString shownType;
        QString shownState;
        QString transcript;
        QByteArray savedRam;
        QByteArray ramAfterReset;
        QString refusedBaud;
        QString note;
        {
            TK7MemLoaderFm window;
            window.ChooseServer(Sshd.Address(name), false);
            Find<QAction>(window, "StartNachLadenMnu")->setChecked(true);
            window.OpenProgramFile(file);
            QTRY_VERIFY_WITH_TIMEOUT(window.StatusText().startsWith(QStringLiteral("Programm wurde gestartet.")), WaitMs);

            QTimer::singleShot(0, &window, [&] {
                auto* dialog = qobject_cast<TTelephoneDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog && dialog->objectName() == QStringLiteral("RemoteSettingsDlg"));
                // The boxes it opens are answered; itself it is driven here.
                dialog->setProperty("k7answered", true);
                TModalAnswerer answerer;
                shownType = dialog->DeviceTypeEdit->text();
                shownState = dialog->StateLabel->text();
                QVERIFY(dialog->Transcript);
                transcript = dialog->Transcript->LinesView->toPlainText();
                answerer.Expect(ramFile);
                dialog->SaveRamBtn->click();
                QFile saved(ramFile);
                if (saved.open(QIODevice::ReadOnly))
                    savedRam = saved.readAll();
                answerer.Expect(QStringLiteral("&Ja"));
                dialog->ResetPhoneBtn->click();
                ramAfterReset = TelephoneRam(*link);
                note = dialog->StateNote->text();
                dialog->BaudBox->setCurrentText(QStringLiteral("20000000"));
                dialog->findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
                refusedBaud = dialog->isVisible() ? dialog->InputError->text() : QString();
                dialog->BaudBox->setCurrentText(QStringLiteral("9600"));
                dialog->findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
                answered = answerer.AllAnswered() && answerer.Unexpected == 0;
            });
            Find<QToolButton>(window, "ConSetupBtn")->click();
        }
        QCOMPARE(shownType, QStringLiteral("455"));
        QVERIFY2(shownState.contains(QStringLiteral("Programm gestartet: ja")), qPrintable(shownState));
        // The upload's blocks and the start, as the far line carried them.
        QVERIFY2(transcript.contains(QStringLiteral("| Kanal 0 | 12 01 00 08 00 53 4B 37 50 52 47 ")), qPrintable(transcript));
        QVERIFY2(transcript.contains(QStringLiteral("| F0 00 08 10 | 06 |")), qPrintable(transcript));
        QCOMPARE(savedRam.size(), 0x8000);
        QCOMPARE(savedRam.mid(0x0800, image.size()), image);
        QCOMPARE(ramAfterReset, QByteArray(0x8000, '\0'));
        QVERIFY2(note.startsWith(QStringLiteral("Das K7-Telefon ist zurückgesetzt")), qPrintable(note));
        QCOMPARE(refusedBaud, QStringLiteral("\"20000000\" ist keine gültige Eingabe für \"Übertragungsrate (Baud)\" "
                                             "(erlaubt: 0 bis 10000000). Es wurde nichts übernommen."));
        QVERIFY(answered);
        QCOMPARE(LineStateValue(*link, QStringLiteral("baud")), QStringLiteral("9600"));
        QCOMPARE(LineStateValue(*link, QStringLiteral("running")), QStringLiteral("0"));
        link->Disconnect();
        qunsetenv("QBP_SSH_COMMAND");
        qunsetenv("QBP_REMOTE_SERVER");
    }

    // Two people share a bench through one account, each with a key whose
    // forced command names them. The second is told the first's name, with
    // what the first's client says of itself, and k7load's outcome is
    // channel-taken.
    void secondKeyIsToldTheFirstsName()
    {
        qputenv("QBP_SSH_COMMAND", Sshd.SshCommand().toLocal8Bit());
        qputenv("QBP_REMOTE_SERVER", QFile::encodeName(BinFile(QStringLiteral("qbp-server"))));
        const std::unique_ptr<TQBP_AutoServ> inspector = Link(Sshd.Address(Allowed));
        inspector->Configure(QStringLiteral("baud=9600"));
        qunsetenv("QBP_SSH_COMMAND");
        qunsetenv("QBP_REMOTE_SERVER");
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("anna.sk7"), ProgramImage(30719));
        QProcess anna;
        StartK7Load(anna, {file, QStringLiteral("--server"), Sshd.Address(Allowed)}, Environment(Sshd.SshCommand("anna_key")));
        QTRY_VERIFY_WITH_TIMEOUT(LineStateValue(*inspector, QStringLiteral("holder0")).startsWith(QStringLiteral("anna ")),
                                 WaitMs);
        const QString since = QDateTime::fromString(LineStateValue(*inspector, QStringLiteral("holder0")).section(QLatin1Char(' '), 1),
                                                    Qt::ISODate)
                                  .toString(QStringLiteral("HH:mm"));
        const TRun bob = K7Load({file, QStringLiteral("--json"), QStringLiteral("--server"), Sshd.Address(Allowed)},
                                Environment(Sshd.SshCommand("bob_key")));
        // anna's k7load runs as this test's account: its report differs from
        // the key's name, and is marked as the client's word.
        const QString named = QStringLiteral("Der QBP-Kanal 0 ist belegt: anna seit %1 (laut Client: Benutzer %2, Rechner %3, "
                                             "Programm k7load).")
                                  .arg(since, LineStateValue(*inspector, QStringLiteral("reported0.user")),
                                       QSysInfo::machineHostName());
        QVERIFY2(bob.ExitCode == 6, qPrintable(bob.Err));
        QVERIFY2(bob.Err.contains(named), qPrintable(bob.Err));
        const QJsonObject result = QJsonDocument::fromJson(bob.Out.toUtf8()).object();
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("channel-taken"));
        QCOMPARE(result.value(QStringLiteral("message")).toString(), named);
        QCOMPARE(::kill(pid_t(anna.processId()), SIGINT), 0);
        QVERIFY(anna.waitForFinished(WaitMs));
        QCOMPARE(anna.exitCode(), 130);
        inspector->Configure(QStringLiteral("baud=0"));
        inspector->Disconnect();
    }

    // A slow login (here ssh started a second late) leaves the window
    // painting and its timers running, with the login in the status line;
    // the request waiting for the login goes on once it is done.
    void windowKeepsRunningDuringTheLogin()
    {
        ClearStoredSettings();
        qputenv("QBP_SSH_COMMAND", "sh -c 'sleep 1; exec \"$0\" \"$@\"' " + Sshd.SshCommand().toLocal8Bit());
        qputenv("QBP_REMOTE_SERVER", QFile::encodeName(BinFile(QStringLiteral("qbp-server"))));
        TModalAnswerer answerer;
        {
            TK7MemLoaderFm window;
            window.ChooseServer(Sshd.Address(UniqueServerName(QStringLiteral("slow"))), false);
            Find<QToolButton>(window, "ResetBtn")->click();
            QCOMPARE(window.StatusText(), QStringLiteral("Anmeldung bei 127.0.0.1..."));
            QTRY_COMPARE_WITH_TIMEOUT(window.StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        }
        QVERIFY(answerer.Seen.isEmpty());
        QCOMPARE(answerer.Unexpected, 0);
        qunsetenv("QBP_SSH_COMMAND");
        qunsetenv("QBP_REMOTE_SERVER");
    }

    // The window says the same of a telephone whose machine ssh does not
    // know yet, in its error box, with what to do.
    void windowSaysWhatToDoAboutAnUnknownHost()
    {
        ClearStoredSettings();
        QFile(Sshd.Path("empty_known_hosts")).open(QIODevice::WriteOnly);
        qputenv("QBP_SSH_COMMAND", Sshd.SshCommand("user_key", "empty_known_hosts").toLocal8Bit());
        qputenv("QBP_REMOTE_SERVER", QFile::encodeName(BinFile(QStringLiteral("qbp-server"))));
        TModalAnswerer answerer;
        {
            TK7MemLoaderFm window;
            window.show();
            QApplication::setActiveWindow(&window);
            QVERIFY(QTest::qWaitForWindowActive(&window));
            window.ChooseServer(Sshd.Address(Allowed), false);
            answerer.Expect(QStringLiteral("OK"));
            QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_VERIFY_WITH_TIMEOUT(answerer.AllAnswered(), WaitMs);
        }
        QCOMPARE(answerer.Unexpected, 0);
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text,
                 QStringLiteral("Anmeldung bei 127.0.0.1 gescheitert: Host key verification failed. Der Host-Schlüssel "
                                "von 127.0.0.1 ist hier noch nicht bekannt: einmal im Terminal \"ssh -p %1 127.0.0.1\" "
                                "aufrufen, den Fingerabdruck prüfen und mit \"yes\" bestätigen, dann erneut versuchen.")
                     .arg(Sshd.Port));
        qunsetenv("QBP_SSH_COMMAND");
        qunsetenv("QBP_REMOTE_SERVER");
    }

    // What cannot be reached is said in German, with ssh's own reason and
    // what to do, and k7load ends with 6 in good time.
    void unreachableSaysWhy_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("knownHosts");
        QTest::addColumn<QString>("remoteServer");
        QTest::addColumn<bool>("otherPort");
        QTest::addColumn<QString>("telephone");
        QTest::addColumn<QStringList>("said");
        const QString far = BinFile(QStringLiteral("qbp-server"));
        QTest::newRow("wrong key") << "stranger_key" << "known_hosts" << far << false << "any"
                                   << QStringList{"Anmeldung bei 127.0.0.1 gescheitert: ", "Permission denied",
                                                  "127.0.0.1 hat den Schlüssel abgelehnt: den öffentlichen Schlüssel "
                                                  "dort in ~/.ssh/authorized_keys eintragen"};
        QTest::newRow("unknown host key") << "user_key" << "empty_known_hosts" << far << false << "any"
                                          << QStringList{"Anmeldung bei 127.0.0.1 gescheitert: Host key verification "
                                                         "failed. Der Host-Schlüssel von 127.0.0.1 ist hier noch nicht "
                                                         "bekannt: einmal im Terminal \"ssh -p ",
                                                         " 127.0.0.1\" aufrufen, den Fingerabdruck prüfen"};
        QTest::newRow("no qbp-server there") << "user_key" << "known_hosts" << "/nirgends/qbp-server" << false << "any"
                                             << QStringList{"Auf 127.0.0.1 ist der QBP-Server \"/nirgends/qbp-server\" "
                                                            "nicht zu finden: ",
                                                            ". Ihn dort installieren, oder seinen Pfad mit "
                                                            "QBP_REMOTE_SERVER angeben."};
        QTest::newRow("nobody listens") << "user_key" << "known_hosts" << far << true << "any"
                                        << QStringList{"Anmeldung bei 127.0.0.1 gescheitert: ", "Connection refused"};
        // A client cannot name itself: not through a key that names its
        // person, nor with a command of its own.
        const QString keyRefuses = QStringLiteral("Der Schlüssel für 127.0.0.1 erlaubt diesen Zugang nicht: ");
        const QString keyAllows = QStringLiteral(" Mit ihm nur das Telefon wählen, das er nennt, und keinen eigenen Namen (--as).");
        QTest::newRow("named key, the client names itself")
            << "bob_key" << "known_hosts" << far + " --as anna" << false << Allowed
            << QStringList{keyRefuses + "Dieser Zugang nennt seinen Benutzer selbst; einen Namen des Clients (--as) "
                                        "nimmt er nicht an." + keyAllows};
        QTest::newRow("own command, the client names itself")
            << "user_key" << "known_hosts" << far + " --as anna" << false << "any"
            << QStringList{QStringLiteral("ist nicht erreichbar: --as gilt nur im erzwungenen Befehl eines Schlüssels")};
        // The key allows one telephone, and says which.
        QTest::newRow("restricted key, other telephone")
            << "forced_key" << "known_hosts" << far << false << "other"
            << QStringList{keyRefuses + QStringLiteral("Dieser Zugang erlaubt nur das Telefon \"%1\", nicht \"other\".").arg(Allowed)
                           + keyAllows};
    }
    void unreachableSaysWhy()
    {
        QFETCH(QString, key);
        QFETCH(QString, knownHosts);
        QFETCH(QString, remoteServer);
        QFETCH(bool, otherPort);
        QFETCH(QString, telephone);
        QFETCH(QStringList, said);
        QFile(Sshd.Path("empty_known_hosts")).open(QIODevice::WriteOnly);
        QString address = Sshd.Address(telephone);
        if (otherPort) {
            // A port of 127.0.0.1 on which nothing listens.
            const int closed = TThrowawaySshd::RefusedPort(Sshd.Port + 1);
            QVERIFY(closed > 0);
            address = QStringLiteral("ssh://127.0.0.1:%1/any").arg(closed);
        }
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), ProgramImage(300));
        const TRun run = K7Load({file, QStringLiteral("--json"), QStringLiteral("--server"), address},
                                Environment(Sshd.SshCommand(key.toLatin1().constData(), knownHosts.toLatin1().constData()),
                                            remoteServer));
        QCOMPARE(run.ExitCode, 6);
        for (const QString& part : said)
            QVERIFY2(run.Err.contains(part), qPrintable(run.Err));
        QVERIFY2(run.Ms < ReasonWithinMs, qPrintable(QString::number(run.Ms)));
        const QJsonObject result = QJsonDocument::fromJson(run.Out.toUtf8()).object();
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("no-server"));
        QVERIFY(result.value(QStringLiteral("message")).toString().contains(said.first()));
        // Headed by what failed: no file was at fault, and no call of the
        // link is named.
        QVERIFY2(!run.Err.contains(CannotOpenProgramText()), qPrintable(run.Err));
        QVERIFY2(!run.Err.contains(QStringLiteral("(%1)").arg(QbpOperationName(std::uint8_t(TQbpOperation::Hello)))),
                 qPrintable(run.Err));
    }

    // The restricted key reaches its own telephone, and nothing else: no
    // forwarded connection, not even to the sshd itself.
    void restrictedKeyReachesOnlyItsTelephone()
    {
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), ProgramImage(600));
        const TRun run = K7Load({file, QStringLiteral("--server"), Sshd.Address(Allowed)},
                                Environment(Sshd.SshCommand("forced_key")));
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));

        QProcess forward;
        QStringList ssh = QProcess::splitCommand(Sshd.SshCommand("forced_key"));
        const QString program = ssh.takeFirst();
        forward.start(program, ssh + QStringList{QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                                                         QStringLiteral("-p"), QString::number(Sshd.Port),
                                                         QStringLiteral("-W"), QStringLiteral("127.0.0.1:%1").arg(Sshd.Port),
                                                         QStringLiteral("127.0.0.1")});
        QVERIFY(forward.waitForStarted(WaitMs));
        forward.closeWriteChannel();
        QVERIFY(forward.waitForFinished(WaitMs));
        const QString err = QString::fromLocal8Bit(forward.readAllStandardError());
        QVERIFY2(forward.exitCode() != 0 && err.contains(QStringLiteral("prohibited")), qPrintable(err));
        QVERIFY2(!forward.readAllStandardOutput().startsWith("SSH-"), "the forwarded connection reached sshd");
    }

    // Ctrl+C in a terminal signals its whole foreground group: k7load and the
    // ssh it started end together, during the login or with blocks on a slow
    // line. ssh's end is part of the interruption, not a server that went:
    // k7load says "abgebrochen", gives its JSON and ends with 130.
    void ctrlCEndsK7LoadAndSshTogether_data()
    {
        QTest::addColumn<bool>("duringLogin");
        QTest::newRow("during the login") << true;
        QTest::newRow("blocks on a slow line") << false;
    }
    void ctrlCEndsK7LoadAndSshTogether()
    {
        QFETCH(bool, duringLogin);
        const QString name = UniqueServerName(QStringLiteral("ctrlc"));
        const QString marker = Dir.filePath(QStringLiteral("ssh-started-") + name);
        std::unique_ptr<TQBP_AutoServ> inspector;
        QString sshCommand = Sshd.SshCommand();
        if (duringLogin) {
            // ssh that has begun and would take longer to log in than the
            // start time allows.
            sshCommand = QStringLiteral("sh -c 'touch \"%1\"; sleep 60; exec \"$0\" \"$@\"' ").arg(marker) + sshCommand;
        } else {
            qputenv("QBP_SSH_COMMAND", sshCommand.toLocal8Bit());
            qputenv("QBP_REMOTE_SERVER", QFile::encodeName(BinFile(QStringLiteral("qbp-server"))));
            inspector = Link(Sshd.Address(name));
            inspector->Configure(QStringLiteral("baud=9600"));
            qunsetenv("QBP_SSH_COMMAND");
            qunsetenv("QBP_REMOTE_SERVER");
        }
        const QByteArray image = ProgramImage(30719);
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image);
        QProcess k7load;
        // A group of its own, as a terminal gives the command it runs.
        k7load.setChildProcessModifier([] { ::setpgid(0, 0); });
        StartK7Load(k7load, {file, QStringLiteral("--json"), QStringLiteral("--server"), Sshd.Address(name)},
                    Environment(sshCommand));
        if (duringLogin)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), WaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(TelephoneRam(*inspector).mid(0x0800, 6) == "SK7PRG", WaitMs);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(-pid_t(k7load.processId()), SIGINT), 0);
        QVERIFY(k7load.waitForFinished(WaitMs));
        // At once, not when the login is over or its time has run out.
        QVERIFY2(clock.elapsed() < ReasonWithinMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(k7load.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromLocal8Bit(k7load.readAllStandardError());
        QVERIFY2(k7load.exitCode() == 130, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Aktion abgebrochen.")) && !err.contains(QStringLiteral("Verbindung")),
                 qPrintable(err));
        const QJsonObject result = QJsonDocument::fromJson(k7load.readAllStandardOutput()).object();
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
        QVERIFY(result.value(QStringLiteral("bytes")).toInt() < image.size());
        if (inspector)
            inspector->Disconnect();
    }

    // sshd and its sessions killed while blocks are on a slow line: k7load
    // says how far the upload came, gives its JSON and ends with 6.
    void sshdKilledMidUpload()
    {
        const QString name = UniqueServerName(QStringLiteral("slow"));
        QProcess server;
        Sshd.StartFarServer(server, BinFile(QStringLiteral("qbp-server")), name, 9600);
        const std::unique_ptr<TQBP_AutoServ> inspector = Link(Sshd.FarSocket(name));
        QTRY_VERIFY_WITH_TIMEOUT(Connects(*inspector), WaitMs);

        const QByteArray image = ProgramImage(30719);
        const QString file = WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image);
        QProcess k7load;
        StartK7Load(k7load, {file, QStringLiteral("--json"), QStringLiteral("--server"), Sshd.Address(name)},
                    Environment(Sshd.SshCommand()));
        QTRY_VERIFY_WITH_TIMEOUT(TelephoneRam(*inspector).mid(0x0800, 6) == "SK7PRG", WaitMs);
        Sshd.Kill();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(k7load.waitForFinished(WaitMs));
        QCOMPARE(k7load.exitStatus(), QProcess::NormalExit);
        QCOMPARE(k7load.exitCode(), 6);
        const QString err = QString::fromLocal8Bit(k7load.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("Die Verbindung zu 127.0.0.1 ist abgebrochen"))
                     && err.contains(QStringLiteral("\u00A0von\u00A030719\u00A0Bytes in ")),
                 qPrintable(err));
        const QJsonObject result = QJsonDocument::fromJson(k7load.readAllStandardOutput()).object();
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("no-server"));
        QVERIFY(result.value(QStringLiteral("bytes")).toInt() < image.size());
        QVERIFY2(clock.elapsed() < ReasonWithinMs, qPrintable(QString::number(clock.elapsed())));
        inspector->Disconnect();
        server.kill();
        server.waitForFinished(WaitMs);
        // The rows after this one find an sshd again.
        QCOMPARE(Sshd.Launch(), QString());
    }
};

QTEST_MAIN(TestRemoteTelephone)
#include "tst_RemoteTelephone.moc"
