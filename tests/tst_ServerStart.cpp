// Starting the real qbp-server: one that cannot serve (a plain file where
// its socket belongs) is reported with its own reason as soon as it has
// ended, by k7load and in the window's box, long before the start time is
// over; while a server comes up, the window's event loop keeps running; a
// started server holds nothing of its starter, so a script that captures
// k7load's output goes on when k7load ends; and every program says at once
// why it cannot reach or start a server in a bad environment.

#include "LoaderLink.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QLockFile>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 60000;
// The start time given to the link: a failure must come well within it.
constexpr int StartTimeoutMs = 60000;
// How long after its starter's end a reader of the starter's output may
// still wait for its end.
constexpr qint64 ReturnsWithinNs = 500'000'000;

const QString Ok = QStringLiteral("OK");

QString BinFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// The process id of the server that answers under the name, by its socket.
qint64 ServerProcess(const QString& socketName)
{
    QLocalSocket probe;
    probe.connectToServer(socketName);
    if (!probe.waitForConnected(WaitMs))
        return -1;
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(probe.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return -1;
    return peer.pid;
}

// What a descriptor of the process leads to.
QString DescriptorTarget(qint64 pid, int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd));
}

// The session the process leads or belongs to.
qint64 SessionOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 3 ? fields.at(3).toLongLong() : -1;
}

qint64 NowNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The socket's place taken by a plain file; the server's reason for ending.
QString BlockSocket(const QString& serverName)
{
    const QString path = QbpSocketName(serverName);
    QFile plain(path);
    if (!plain.open(QIODevice::WriteOnly) || plain.write("kein Socket\n") < 0)
        qFatal("cannot write %s", qPrintable(path));
    return QStringLiteral("Der gestartete QBP-Server \"%1\" hat sich gleich wieder beendet: \"%2\" ist keine "
                          "Socket-Datei und bleibt unangetastet.")
        .arg(serverName, path);
}

} // namespace

class TestServerStart : public QObject {
    Q_OBJECT
private slots:
    void blockedSocketReportedByK7Load()
    {
        const QString name = UniqueServerName(QStringLiteral("tst-start"));
        const QString reason = BlockSocket(name);
        QProcess k7load;
        k7load.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("k7load")),
                     {QStringLiteral("--off"), QStringLiteral("--server"), name, QStringLiteral("--timeout"),
                      QString::number(StartTimeoutMs)});
        // Half the start time: a k7load that waited it out fails here.
        QVERIFY(k7load.waitForFinished(StartTimeoutMs / 2));
        QCOMPARE(k7load.exitCode(), 6);
        const QString said = QString::fromLocal8Bit(k7load.readAllStandardError());
        QVERIFY2(said.contains(reason), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("Connect")), qPrintable(said));
        QCOMPARE(QFile(QbpSocketName(name)).size(), qint64(12));
        QFile::remove(QbpSocketName(name));
    }

    void blockedSocketReportedByTheWindow()
    {
        const QString name = UniqueServerName(QStringLiteral("tst-start"));
        const QString reason = BlockSocket(name);
        TModalAnswerer answerer;
        auto window = LoaderWindow(name);
        Find<TQBP_AutoServ>(*window, "QBP")->StartTimeoutMs = StartTimeoutMs;
        answerer.Expect(Ok);
        const QDeadlineTimer halfTheStartTime(StartTimeoutMs / 2);
        Find<QToolButton>(*window, "ResetBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(answerer.AllAnswered(), WaitMs);
        QVERIFY2(!halfTheStartTime.hasExpired(), "the window waited out the start time");
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(answerer.Seen[0].Text, reason);
        QVERIFY(!Find<TQBP_AutoServ>(*window, "QBP")->Connected());
        QFile::remove(QbpSocketName(name));
    }

    // The server is held up at its start by the lock beside its socket,
    // which only a timer of this test lets go: nothing in the window waits
    // for it. The click returns while it starts, the status line says what is
    // awaited, a second operation meanwhile is held until the server
    // answers, and the request goes on once it does.
    void windowKeepsRunningWhileTheServerStarts()
    {
        const QString name = UniqueServerName(QStringLiteral("tst-start"));
        QLockFile startLock(QbpServerFile(QbpSocketName(name), QStringLiteral("lock")));
        QVERIFY(startLock.tryLock(0));
        TModalAnswerer answerer;
        auto window = LoaderWindow(name);
        Find<TQBP_AutoServ>(*window, "QBP")->StartTimeoutMs = StartTimeoutMs;
        QSignalSpy channels(Find<TQBP_AutoServ>(*window, "QBP"), &TDeviceLink::OnChannel);
        Find<QToolButton>(*window, "ResetBtn")->click();
        QCOMPARE(window->StatusText(), QStringLiteral("Der QBP-Server \"%1\" wird gestartet...").arg(name));
        const TRequestId meanwhile = Find<TQBP_AutoServ>(*window, "QBP")->OpenChannel(3);
        bool released = false;
        QTimer::singleShot(300, window.get(), [&] {
            startLock.unlock();
            released = true;
        });
        QTRY_COMPARE_WITH_TIMEOUT(window->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        QVERIFY(released);
        QTRY_COMPARE_WITH_TIMEOUT(channels.size(), 2, WaitMs);
        QCOMPARE(channels[1].at(1).toULongLong(), meanwhile);
        QVERIFY(answerer.Seen.isEmpty());
        QCOMPARE(answerer.Unexpected, 0);
    }

    // A server that a program starts runs on in a session of its own (as
    // a member, not its leader, so no terminal becomes its own), with
    // /dev/null for its input and output, its standard error in its log,
    // and no other descriptor of its starter: the output of k7load that a
    // script captures ends when k7load does; a pipe that the window's
    // process holds (its standard output, say) ends when the window lets
    // go of it. The server keeps running meanwhile.
    void startedServerHoldsNothingOfItsStarter_data()
    {
        QTest::addColumn<bool>("window");
        QTest::newRow("k7load in a script's $(...)") << false;
        QTest::newRow("the window") << true;
    }
    void startedServerHoldsNothingOfItsStarter()
    {
        QFETCH(bool, window);
        const QString name = UniqueServerName(QStringLiteral("tst-start"));
        const QString socket = QbpSocketName(name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qint64 starterEnded = 0;
        qint64 readerGoesOn = 0;
        int pipeEnds[2] = {-1, -1};
        std::unique_ptr<TK7MemLoaderFm> loader;
        if (!window) {
            const QString ended = dir.filePath(QStringLiteral("ended"));
            QProcess script;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("K7LOAD"), BinFile(QStringLiteral("k7load")));
            environment.insert(QStringLiteral("FILE"), WriteTestFile(dir.path(), QStringLiteral("p.sk7"), ProgramImage(600)));
            environment.insert(QStringLiteral("NAME"), name);
            environment.insert(QStringLiteral("ENDED"), ended);
            script.setProcessEnvironment(environment);
            script.start(QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("r=$(\"$K7LOAD\" \"$FILE\" --json --quiet --server \"$NAME\"; "
                                                               "date +%s%N > \"$ENDED\"); date +%s%N; printf '%s\\n' \"$r\"")});
            QVERIFY(script.waitForFinished(WaitMs));
            const QList<QByteArray> out = script.readAllStandardOutput().split('\n');
            QVERIFY2(out.size() >= 2, qPrintable(script.readAllStandardError()));
            readerGoesOn = out.at(0).toLongLong();
            QFile endedFile(ended);
            QVERIFY(endedFile.open(QIODevice::ReadOnly));
            starterEnded = endedFile.readAll().trimmed().toLongLong();
            QVERIFY2(out.at(1).contains("\"outcome\":\"done\""), out.at(1).constData());
        } else {
            // A pipe that every child of this process would inherit.
            QCOMPARE(::pipe(pipeEnds), 0);
            loader = LoaderWindow(name);
            Find<QToolButton>(*loader, "ResetBtn")->click();
            QTRY_COMPARE_WITH_TIMEOUT(loader->StatusText(), QStringLiteral("K7 hat Reset bestätigt."), WaitMs);
        }
        const qint64 pid = ServerProcess(socket);
        QVERIFY(pid > 0);
        if (window) {
            ::close(pipeEnds[1]);
            starterEnded = NowNs();
            pollfd reader {pipeEnds[0], POLLIN, 0};
            QCOMPARE(::poll(&reader, 1, int(ReturnsWithinNs / 1'000'000)), 1);
            char byte = 0;
            QCOMPARE(::read(pipeEnds[0], &byte, 1), ssize_t(0));
            readerGoesOn = NowNs();
            ::close(pipeEnds[0]);
        }
        QVERIFY2(readerGoesOn - starterEnded < ReturnsWithinNs,
                 qPrintable(QStringLiteral("%1 ms").arg((readerGoesOn - starterEnded) / 1'000'000)));
        QVERIFY(ServerAnswers(name));
        QVERIFY(SessionOf(pid) > 0 && SessionOf(pid) != SessionOf(QCoreApplication::applicationPid()));
        QCOMPARE(DescriptorTarget(pid, 0), QStringLiteral("/dev/null"));
        QCOMPARE(DescriptorTarget(pid, 1), QStringLiteral("/dev/null"));
        QCOMPARE(DescriptorTarget(pid, 2), QFileInfo(QbpServerFile(socket, QStringLiteral("log"))).canonicalFilePath());
        loader.reset();
    }

    // Whatever keeps a server from being reached or started is said at
    // once, in the program's words, with its exit code: k7load (through
    // the link), the server itself, --list and the bridge.
    void badEnvironmentSaysWhy_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // %1 the folder of the test, %2 the server's name, %3 the user's number
        const QString noFolder = QStringLiteral("Der Ordner \"%1/nirgends/qbp-%3\" für den QBP-Server kann nicht angelegt "
                                                "werden: Datei oder Ordner nicht gefunden (TMPDIR)");
        const QString fileFolder = QStringLiteral("Der Ordner \"%1/datei/qbp-%3\" für den QBP-Server kann nicht angelegt "
                                                  "werden: Ein Teil des Pfades ist kein Ordner (TMPDIR)");
        const QString notOurs = QStringLiteral("Der Ordner \"%1/fremd/qbp-%3\" für den QBP-Server gehört nicht dem Benutzer");
        const QString unseen = QStringLiteral("qbp-server: Laufende Server sind nicht zu sehen: ");
        const QString taken = QStringLiteral("\"%1/belegt/qbp-%3/%2.socket\" ist keine Socket-Datei und bleibt unangetastet.");
        const QString takenEnded = QStringLiteral("Der gestartete QBP-Server \"%2\" hat sich gleich wieder beendet: ") + taken;
        const QString tooLong = QStringLiteral("ist zu lang.");
        const struct {
            const char* Cause;
            QString K7Load, Server, List, Bridge;
            int ListCode;
        } causes[] = {
            {"no temporary folder", noFolder, noFolder, unseen + noFolder, noFolder, 1},
            {"temporary folder is a file", fileFolder, fileFolder, unseen + fileFolder, fileFolder, 1},
            {"socket folder not the user's", notOurs, notOurs, unseen + notOurs, notOurs, 1},
            {"socket's place taken", takenEnded, taken, QStringLiteral("%2: Server läuft nicht"), takenEnded, 0},
            {"socket path too long", tooLong, tooLong, QStringLiteral("Keine Telefone auf diesem Rechner."), tooLong, 0},
        };
        for (const auto& cause : causes) {
            QTest::addRow("%s: k7load", cause.Cause) << cause.Cause << "k7load" << 6 << cause.K7Load;
            QTest::addRow("%s: qbp-server", cause.Cause) << cause.Cause << "qbp-server" << 1 << cause.Server;
            QTest::addRow("%s: --list", cause.Cause) << cause.Cause << "--list" << cause.ListCode << cause.List;
            QTest::addRow("%s: the bridge", cause.Cause) << cause.Cause << "bridge" << 3 << cause.Bridge;
        }
        // Beside a k7load without its server, and none on the search path.
        QTest::newRow("server program missing: k7load")
            << "server program missing" << "k7load" << 6
            << "Der QBP-Server \"%1/ohne-server/qbp-server\" wurde neben dem Lader nicht gefunden.";
        // One that ends without a word is said so, not with what an earlier
        // server of that name wrote to the log.
        QTest::newRow("server ends without a word: k7load")
            << "server ends without a word" << "k7load" << 6
            << "Der gestartete QBP-Server \"%2\" hat sich gleich wieder beendet, ohne einen Grund zu nennen.";
    }
    void badEnvironmentSaysWhy()
    {
        QFETCH(QString, cause);
        QFETCH(QString, program);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = UniqueServerName(QStringLiteral("tst-env"));
        const QString uid = QString::number(::getuid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("daten")));
        environment.remove(QStringLiteral("SSH_ORIGINAL_COMMAND"));
        environment.remove(QStringLiteral("SSH_CONNECTION"));
        QString k7load = BinFile(QStringLiteral("k7load"));
        QString temporary;
        if (cause == QLatin1String("no temporary folder")) {
            temporary = dir.filePath(QStringLiteral("nirgends"));
        } else if (cause == QLatin1String("temporary folder is a file")) {
            temporary = WriteTestFile(dir.path(), QStringLiteral("datei"), "kein Ordner");
        } else if (cause == QLatin1String("socket folder not the user's")) {
            temporary = dir.filePath(QStringLiteral("fremd"));
            QVERIFY(QDir().mkpath(temporary));
            QVERIFY(QFile::link(dir.path(), QDir(temporary).filePath(QStringLiteral("qbp-") + uid)));
        } else if (cause == QLatin1String("socket's place taken")) {
            temporary = dir.filePath(QStringLiteral("belegt"));
            QVERIFY(QDir().mkpath(temporary + QStringLiteral("/qbp-") + uid));
            WriteTestFile(temporary + QStringLiteral("/qbp-") + uid, name + QStringLiteral(".socket"), "kein Socket\n");
        } else if (cause == QLatin1String("socket path too long")) {
            temporary = dir.filePath(QString(100, QLatin1Char('x')));
            QVERIFY(QDir().mkpath(temporary));
        } else if (cause == QLatin1String("server ends without a word")) {
            temporary = dir.path();
            const QString mute = dir.filePath(QStringLiteral("stumm"));
            QVERIFY(QDir().mkpath(mute));
            k7load = QDir(mute).filePath(QStringLiteral("k7load"));
            QVERIFY(QFile::copy(BinFile(QStringLiteral("k7load")), k7load));
            const QString server = WriteTestFile(mute, QStringLiteral("qbp-server"), "#!/bin/sh\nexit 1\n");
            QVERIFY(QFile::setPermissions(server, QFile::permissions(server) | QFileDevice::ExeOwner));
            const QString sockets = temporary + QStringLiteral("/qbp-") + uid;
            QVERIFY(QDir().mkpath(sockets));
            QVERIFY(QFile::setPermissions(sockets, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            WriteTestFile(sockets, name + QStringLiteral(".socket.log"), "qbp-server: Ein früherer Grund.\n");
        } else {
            temporary = dir.path();
            const QString alone = dir.filePath(QStringLiteral("ohne-server"));
            QVERIFY(QDir().mkpath(alone));
            k7load = QDir(alone).filePath(QStringLiteral("k7load"));
            QVERIFY(QFile::copy(BinFile(QStringLiteral("k7load")), k7load));
            environment.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("nirgends")));
        }
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        QProcess process;
        process.setProcessEnvironment(environment);
        if (program == QLatin1String("k7load"))
            process.start(k7load, {QStringLiteral("--reset"), QStringLiteral("--server"), name, QStringLiteral("--timeout"),
                                   QString::number(StartTimeoutMs)});
        else if (program == QLatin1String("qbp-server"))
            process.start(QbpServerProgram(), {QStringLiteral("--name"), name});
        else if (program == QLatin1String("--list"))
            process.start(QbpServerProgram(), {QStringLiteral("--list")});
        else
            process.start(QbpServerProgram(), {QStringLiteral("--bridge"), name});
        process.closeWriteChannel();
        // Half the start time: a program that waited it out fails here.
        QVERIFY(process.waitForFinished(StartTimeoutMs / 2));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        const QString said = QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
        // Not QString::arg: it numbers the placeholders a message has.
        message.replace(QStringLiteral("%1"), dir.path()).replace(QStringLiteral("%2"), name).replace(QStringLiteral("%3"), uid);
        QVERIFY2(said.contains(message), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("terminate called")), qPrintable(said));
        QCOMPARE(process.exitCode(), exitCode);
        // Nothing landed in the working folder in place of the missing one.
        QVERIFY(!QFileInfo::exists(QStringLiteral("qbp-") + uid));
    }
};

QTEST_MAIN(TestServerStart)
#include "tst_ServerStart.moc"
