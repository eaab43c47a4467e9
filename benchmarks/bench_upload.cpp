// The upload of a 30719-byte program (123 blocks) by the loader window into
// qbp-server's simulated telephone, measured twice:
//  1. with no line time, against the floor measured in the same run: 123
//     round trips of a 256-byte message (echoed whole) over a bare local
//     socket between two processes;
//  2. with the line at 115200 baud, against the time the line needs for the
//     bytes of all exchanges.
// Both times also next to a bare client doing the same exchanges through the
// same qbp-server at the same line speed (the protocol by hand, blocking on
// its socket): what is left over is the loader's own share. The server keeps
// its telephone as it always does, in a data folder of the benchmark's own.
// Then the round of editing, F5 to the program running on the telephone
// (the file read and checked again, uploaded and started), with no line time
// next to the upload alone, and at 115200 baud against the line time of the
// upload and the start exchange. Last, the upload through ssh:// on
// loopback (a throwaway sshd, as the tests make one) next to the local one,
// both into one qbp-server, with no line time and at 115200 baud; and, as
// the floor of any upload through ssh, the same round trips with the line's
// pause between them, once through ssh to an echo on the far side and once
// through a local socket: what ssh alone adds to 123 exchanges.
// Then k7load's upload across a network: through ssh:// on loopback with
// round trips of 0, 20, 50, 100 and 200 ms added by the delay relay as ssh's
// ProxyCommand, next to the same through the server's socket, at 115200
// baud and with no line time; the upload's own time (first block to last
// answer, from k7load's JSON) against local + 2 round trips + 1 % (no line
// time: + 5 ms). Last, k7load's whole call, the login included, a first and
// a second time with OpenSSH's connection sharing (ControlMaster,
// ControlPersist).
//
//   build/bin/bench_upload
//
// The program also serves as the echoing peer of the floors (--echo SOCKET,
// and --echo-stdio on the far side of ssh).

#include "BenchSupport.h"
#include "ThrowawaySshd.h"
#include "app/K7MemLoad.h"
#include "rules/UploadBlock.h"
#include "protocol/QbpProtocol.h"
#include "rules/ByteArray.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QAction>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using bench::ImageSize;
constexpr int Blocks = 123;
constexpr int MessageSize = 256;
constexpr int FloorRuns = 7;
constexpr int FastRuns = 7;
constexpr int LineRuns = 2;
constexpr int LinePairs = 5;
constexpr int Baud = 115200;
constexpr int IdentificationReplySize = 12; // what the simulated telephone answers
constexpr int StartExchangeSize = 4 + 1;    // the start block and its acknowledgement
constexpr int ReloadRuns = 7;

bool ConnectWithin(QLocalSocket& socket, const QString& name, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        socket.connectToServer(name);
        if (socket.waitForConnected(1000))
            return true;
        socket.abort();
        QThread::msleep(10);
    }
    return false;
}

// The peer of the floor: echoes every 256-byte message at once.
int Echo(const QString& socketName)
{
    QLocalServer::removeServer(socketName);
    QLocalServer server;
    if (!server.listen(socketName) || !server.waitForNewConnection(30000))
        return 1;
    QLocalSocket* socket = server.nextPendingConnection();
    QByteArray pending;
    while (socket->state() == QLocalSocket::ConnectedState) {
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(30000))
            break;
        pending += socket->readAll();
        while (pending.size() >= MessageSize) {
            socket->write(pending.left(MessageSize));
            socket->flush();
            pending.remove(0, MessageSize);
        }
    }
    return 0;
}

// The far peer of the floor through ssh: echoes every 256-byte message from
// its standard input at once, with nothing of Qt in the way.
int EchoStdio()
{
    char message[MessageSize];
    while (true) {
        for (ssize_t got = 0; got < MessageSize;) {
            const ssize_t part = ::read(STDIN_FILENO, message + got, size_t(MessageSize - got));
            if (part <= 0)
                return 0;
            got += part;
        }
        for (ssize_t sent = 0; sent < MessageSize;) {
            const ssize_t part = ::write(STDOUT_FILENO, message + sent, size_t(MessageSize - sent));
            if (part <= 0)
                return 0;
            sent += part;
        }
    }
}

// Milliseconds that 123 round trips of a 256-byte message through `link`
// take together, with `pauseMs` between them as the line makes the loader
// wait for each acknowledgement: every trip finds the processes on the way
// asleep.
double PausedTrips(QIODevice& link, int pauseMs)
{
    const QByteArray message(MessageSize, '\x5A');
    double total = 0;
    for (int trip = 0; trip < Blocks; ++trip) {
        if (pauseMs > 0)
            QThread::msleep(pauseMs);
        QElapsedTimer clock;
        clock.start();
        link.write(message);
        link.waitForBytesWritten(10000);
        qint64 received = 0;
        while (received < MessageSize) {
            if (link.bytesAvailable() == 0 && !link.waitForReadyRead(10000))
                qFatal("the echoing peer went silent");
            received += link.read(MessageSize - received).size();
        }
        total += double(clock.nsecsElapsed()) / 1e6;
    }
    return total;
}

// This program as the echoing peer on a socket of its own, connected.
void StartEchoPeer(QProcess& peer, QLocalSocket& socket)
{
    const QString socketName = QbpSocketName(QStringLiteral("bench-echo-%1").arg(QCoreApplication::applicationPid()));
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--echo"), socketName});
    if (!peer.waitForStarted(10000) || !ConnectWithin(socket, socketName, 10000))
        qFatal("the echoing peer does not answer");
}

// Milliseconds for 123 round trips, the median of several runs.
double MeasureFloor()
{
    QProcess peer;
    QLocalSocket socket;
    StartEchoPeer(peer, socket);
    std::vector<double> runs;
    for (int run = 0; run < FloorRuns; ++run)
        runs.push_back(PausedTrips(socket, 0));
    socket.disconnectFromServer();
    peer.waitForFinished(10000);
    return bench::Median(runs);
}

// Milliseconds from StartUpload to the success text.
double TimeUpload(TK7MemLoaderFm& window)
{
    return bench::TimeUntilStatus(window, QStringLiteral("SK7-Programm ins K7-Telefon geladen."), [&] { window.StartUpload(); });
}

// Milliseconds from F5 to the telephone's answer to the start.
double TimeReload(TK7MemLoaderFm& window)
{
    return bench::TimeUntilStatus(window, QStringLiteral("Programm wurde gestartet."),
                                  [&] { bench::Part<QAction>(window, "ReloadAct")->trigger(); });
}

// A client of qbp-server with nothing of the loader: it speaks the protocol
// by hand and blocks on its socket, so it does the exchanges of an upload as
// fast as the server and the line let it: every block queued at once.
class TBareClient {
public:
    explicit TBareClient(const QString& socketName)
    {
        if (!ConnectWithin(Socket, socketName, 10000))
            qFatal("qbp-server does not answer the bare client");
        Link = &Socket;
        Greet();
    }

    // Through ssh and the far side's bridge: `ssh` is the whole command.
    explicit TBareClient(QStringList ssh)
    {
        Ssh.start(ssh.takeFirst(), ssh);
        if (!Ssh.waitForStarted(10000))
            qFatal("ssh does not start for the bare client");
        Link = &Ssh;
        Greet();
    }

    // ssh ends with the end of its input, as the link ends it.
    ~TBareClient()
    {
        if (Ssh.state() == QProcess::NotRunning)
            return;
        Ssh.closeWriteChannel();
        if (!Ssh.waitForFinished(10000))
            Ssh.kill();
        Ssh.waitForFinished(10000);
    }

    // Milliseconds for the exchanges of the upload of the image: channel 0
    // opened, the identification, every block, the channel closed.
    double Upload(const TByteArray& image)
    {
        QElapsedTimer clock;
        clock.start();
        if (Call(TQbpOperation::OpenChannel, QByteArray(1, '\0')).Value != QbpTrue)
            qFatal("the bare client gets no channel 0");
        Call(TQbpOperation::SendCommand, QByteArray(1, '\x01'));
        AwaitEvent();
        const std::int32_t end = 0x0800 + std::int32_t(image.size());
        int blocks = 0;
        for (std::int32_t address = 0x0800; const std::int32_t count = NextBlockDataLength(end, address);
             address += count, ++blocks) {
            const auto first = image.begin() + (address - 0x0800);
            Link->write(EncodeCall({++NextId, std::uint8_t(TQbpOperation::QueueBlock),
                                    QueueBlockArgument(BuildUploadBlock(1, address, TByteArray(first, first + count)),
                                                       address == 0x0800)}));
        }
        Link->waitForBytesWritten(10000);
        for (int answered = 0; answered < blocks; ++answered)
            if (AwaitEvent().Data != QByteArray(1, '\x06'))
                qFatal("the telephone refused a block of the bare client");
        Call(TQbpOperation::CloseChannel);
        return double(clock.nsecsElapsed()) / 1e6;
    }

private:
    void Greet()
    {
        Call(TQbpOperation::Hello, HelloArgument(QbpProtocolVersion));
        AwaitEvent(); // OnStartUp
    }

    TQbpResult Call(TQbpOperation operation, const QByteArray& argument = {})
    {
        const std::uint32_t id = ++NextId;
        Link->write(EncodeCall({id, std::uint8_t(operation), argument}));
        Link->waitForBytesWritten(10000);
        while (true) {
            const TQbpFrame frame = NextFrame();
            if (frame.Type == TQbpFrameType::Event) {
                Events.push_back(*DecodeEvent(frame.Body));
                continue;
            }
            const std::optional<TQbpResult> result = DecodeResult(frame.Body);
            if (!result || result->Failed)
                qFatal("the bare client's call failed");
            // The queued blocks' results come before.
            if (result->Id != id)
                continue;
            return *result;
        }
    }

    TQbpEvent AwaitEvent()
    {
        while (Events.empty()) {
            const TQbpFrame frame = NextFrame();
            if (frame.Type == TQbpFrameType::Result) {
                // A queued block's: it waits at the server.
                if (const std::optional<TQbpResult> result = DecodeResult(frame.Body); !result || result->Failed)
                    qFatal("the bare client's block was not queued");
                continue;
            }
            Events.push_back(*DecodeEvent(frame.Body));
        }
        TQbpEvent event = Events.front();
        Events.pop_front();
        if (IsAnswerEvent(event.DispatchId))
            event.Data = SplitNamedAnswer(event.Data).value_or(TNamedAnswer{}).Data;
        return event;
    }

    TQbpFrame NextFrame()
    {
        TQbpFrame frame;
        while (true) {
            switch (Decoder.Next(frame)) {
            case TQbpFrameDecoder::FrameReady: return frame;
            case TQbpFrameDecoder::Malformed: qFatal("qbp-server sends what no frame is");
            case TQbpFrameDecoder::NeedMore: break;
            }
            if (Link->bytesAvailable() == 0 && !Link->waitForReadyRead(30000))
                qFatal("qbp-server went silent for the bare client");
            Decoder.Append(Link->readAll());
        }
    }

    QLocalSocket Socket;
    QProcess Ssh;
    QIODevice* Link = nullptr;
    TQbpFrameDecoder Decoder;
    std::deque<TQbpEvent> Events;
    std::uint32_t NextId = 0;
};

TByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the program file");
    const QByteArray bytes = file.readAll();
    return TByteArray(bytes.begin(), bytes.end());
}

// The bytes of all exchanges of one upload, both ways.
qint64 UploadLineBytes()
{
    qint64 bytes = 1 + IdentificationReplySize;
    for (std::int32_t address = 0x0800; const std::int32_t count = NextBlockDataLength(0x0800 + ImageSize, address);
         address += count)
        bytes += UploadBlockHeaderLength + count + 1;
    return bytes;
}

// A server of the far side, answering: its socket, as unix:PATH.
QString StartFarServer(const TThrowawaySshd& sshd, QProcess& server, const QString& program, const QString& name)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), sshd.FarFolder);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), sshd.FarFolder);
    server.setProcessEnvironment(environment);
    server.start(program, {QStringLiteral("--name"), name});
    const QString socket = sshd.FarSocket(name);
    QLocalSocket probe;
    if (!server.waitForStarted(10000) || !ConnectWithin(probe, socket.mid(5), 10000))
        qFatal("qbp-server does not answer");
    probe.disconnectFromServer();
    return socket;
}

// The upload of the window through ssh:// next to the same window's upload
// through the server's socket, alternating, into one server; and the bare
// client's exchanges both ways, so that what ssh and the bridge add is told
// apart from what the loader adds.
void RemoteFigures(const QString& path)
{
    const QString serverProgram = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qbp-server"));
    TThrowawaySshd sshd;
    const QString why = sshd.Start(QStringLiteral("unused"), serverProgram);
    if (!why.isEmpty()) {
        std::printf("upload through ssh://: not measured, %s\n", qPrintable(why));
        return;
    }
    const QString serverName = QStringLiteral("bench-remote-%1").arg(QCoreApplication::applicationPid());
    QProcess server;
    const QString socket = StartFarServer(sshd, server, serverProgram, serverName);
    qputenv("QBP_SSH_COMMAND", sshd.SshCommand().toLocal8Bit());
    qputenv("QBP_REMOTE_SERVER", QFile::encodeName(serverProgram));

    QString error;
    TK7MemLoaderFm local;
    TK7MemLoaderFm remote;
    bench::Part<TQBP_AutoServ>(local, "QBP")->SetAddress(*ParseServerAddress(socket, &error));
    bench::Part<TQBP_AutoServ>(remote, "QBP")->SetAddress(*ParseServerAddress(sshd.Address(serverName), &error));
    for (TK7MemLoaderFm* window : {&local, &remote}) {
        bench::Part<QAction>(*window, "StartNachLadenMnu")->setChecked(false);
        bench::LoadProgram(*window, path);
        TimeUpload(*window); // connects and warms up
    }
    const TByteArray image = FileBytes(path);
    TBareClient bareLocal(socket.mid(5));
    QString splitError;
    const QStringList ssh = SplitShellWords(sshd.SshCommand(), &splitError).value_or(QStringList())
        + QStringList{QStringLiteral("-T"), QStringLiteral("-p"), QString::number(sshd.Port), QStringLiteral("127.0.0.1")};
    TBareClient bareRemote(ssh + QStringList{serverProgram + QStringLiteral(" --bridge ") + serverName});
    double baudLocalMs = 0;
    for (const int baud : {0, Baud}) {
        bench::Part<TQBP_AutoServ>(local, "QBP")->Configure(QStringLiteral("baud=%1").arg(baud));
        const int runs = baud == 0 ? FastRuns : LinePairs;
        std::vector<double> localRuns;
        std::vector<double> remoteRuns;
        std::vector<double> bareLocalRuns;
        std::vector<double> bareRemoteRuns;
        for (int run = 0; run < runs; ++run) {
            localRuns.push_back(TimeUpload(local));
            remoteRuns.push_back(TimeUpload(remote));
            bareLocalRuns.push_back(bareLocal.Upload(image));
            bareRemoteRuns.push_back(bareRemote.Upload(image));
        }
        const double localMs = bench::Median(localRuns);
        const double remoteMs = bench::Median(remoteRuns);
        if (baud == Baud)
            baudLocalMs = localMs;
        const QString line = baud == 0 ? QStringLiteral("no line time") : QStringLiteral("%1 baud").arg(baud);
        std::printf("upload through ssh:// on loopback, %-13s %8.2f ms, local %8.2f ms: %+.2f %% (median of %d%s)\n",
                    qPrintable(line + QLatin1Char(':')), remoteMs, localMs, (remoteMs - localMs) / localMs * 100, runs,
                    baud == 0 ? "" : "; target: within 1 %");
        const double bareLocalMs = bench::Median(bareLocalRuns);
        const double bareRemoteMs = bench::Median(bareRemoteRuns);
        std::printf("  bare client through ssh://, %-13s %8.2f ms, local %8.2f ms: %+.2f %%; the loader's own share "
                    "through ssh:// %+.2f ms\n",
                    qPrintable(line + QLatin1Char(':')), bareRemoteMs, bareLocalMs,
                    (bareRemoteMs - bareLocalMs) / bareLocalMs * 100, (remoteMs - localMs) - (bareRemoteMs - bareLocalMs));
    }
    bench::Part<TQBP_AutoServ>(local, "QBP")->Disconnect();
    bench::Part<TQBP_AutoServ>(remote, "QBP")->Disconnect();
    server.kill();
    server.waitForFinished(10000);

    // ssh alone: the same exchanges, paused as at 115200 baud, through ssh
    // to an echo next to a local socket to one.
    const int pauseMs = int(double(UploadLineBytes()) * 10 * 1000 / Baud / Blocks + 0.5);
    QProcess localPeer;
    QLocalSocket localEcho;
    StartEchoPeer(localPeer, localEcho);
    QStringList echoCommand = ssh + QStringList{QCoreApplication::applicationFilePath() + QStringLiteral(" --echo-stdio")};
    QProcess sshEcho;
    sshEcho.start(echoCommand.takeFirst(), echoCommand);
    if (!sshEcho.waitForStarted(10000))
        qFatal("ssh does not start");
    PausedTrips(sshEcho, 0); // logs in and warms up
    std::vector<double> sshAlone;
    std::vector<double> localAlone;
    for (int run = 0; run < LinePairs; ++run) {
        sshAlone.push_back(PausedTrips(sshEcho, pauseMs));
        localAlone.push_back(PausedTrips(localEcho, pauseMs));
    }
    const double extraMs = bench::Median(sshAlone) - bench::Median(localAlone);
    std::printf("ssh alone, %d round trips of %d bytes %d ms apart: %.2f ms through ssh, %.2f ms through a local "
                "socket (median of %d): %+.2f ms, %+.2f %% of the local upload at %d baud\n",
                Blocks, MessageSize, pauseMs, bench::Median(sshAlone), bench::Median(localAlone), LinePairs, extraMs,
                extraMs / baudLocalMs * 100, Baud);
    sshEcho.closeWriteChannel();
    sshEcho.waitForFinished(10000);
    localEcho.disconnectFromServer();
    localPeer.waitForFinished(10000);
}

struct TK7LoadRun {
    double UploadMs = 0; // first block to last answer
    double CallMs = 0;   // the whole call, the login included
};

// k7load uploading the file to the server, through ssh with sshCommand for
// an ssh:// address.
TK7LoadRun RunK7Load(const QString& file, const QString& server, const QString& sshCommand = QString())
{
    QProcess k7load;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!sshCommand.isEmpty())
        environment.insert(QStringLiteral("QBP_SSH_COMMAND"), sshCommand);
    environment.insert(QStringLiteral("QBP_REMOTE_SERVER"),
                       QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qbp-server")));
    k7load.setProcessEnvironment(environment);
    k7load.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("k7load")),
                 {file, QStringLiteral("--json"), QStringLiteral("--quiet"), QStringLiteral("--server"), server});
    if (!k7load.waitForFinished(120000) || k7load.exitCode() != 0)
        qFatal("k7load failed: %s", k7load.readAllStandardError().constData());
    const QJsonObject result = QJsonDocument::fromJson(k7load.readAllStandardOutput()).object();
    return {result.value(QStringLiteral("uploadSeconds")).toDouble() * 1000,
            result.value(QStringLiteral("seconds")).toDouble() * 1000};
}

template <class F>
double MedianOf(int runs, F&& measure)
{
    std::vector<double> values;
    for (int run = 0; run < runs; ++run)
        values.push_back(measure());
    return bench::Median(values);
}

// k7load's upload across added round trips, next to the same through the
// server's socket; then its whole call, first and second with ssh's
// connection sharing.
void RoundTripFigures(const QString& path)
{
    const QString serverProgram = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qbp-server"));
    const QString relay = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("delay_relay"));
    TThrowawaySshd sshd;
    const QString why = sshd.Start(QStringLiteral("unused"), serverProgram);
    if (!why.isEmpty()) {
        std::printf("k7load across round trips: not measured, %s\n", qPrintable(why));
        return;
    }
    const QString serverName = QStringLiteral("bench-far-%1").arg(QCoreApplication::applicationPid());
    QProcess server;
    const QString socket = StartFarServer(sshd, server, serverProgram, serverName);
    TQBP_AutoServ inspector;
    QString error;
    inspector.SetAddress(*ParseServerAddress(socket, &error));
    constexpr int Runs = 3;
    const int roundTrips[] = {0, 20, 50, 100, 200};
    for (const int baud : {Baud, 0}) {
        inspector.Configure(QStringLiteral("baud=%1").arg(baud));
        RunK7Load(path, socket); // the telephone kept, warm
        const double localMs = MedianOf(Runs, [&] { return RunK7Load(path, socket).UploadMs; });
        const QString line = baud == 0 ? QStringLiteral("no line time") : QStringLiteral("%1 baud").arg(baud);
        std::printf("k7load's upload, %s, local:                 %8.2f ms (first block to last answer, median of %d)\n",
                    qPrintable(line), localMs, Runs);
        for (const int roundTrip : roundTrips) {
            const QString ssh = sshd.SshCommandAcross(relay, roundTrip);
            const double farMs
                = MedianOf(Runs, [&] { return RunK7Load(path, sshd.Address(serverName), ssh).UploadMs; });
            const double goalMs = localMs + 2 * roundTrip + (baud == 0 ? 5 : localMs / 100);
            std::printf("  through ssh://, round trip %3d ms:          %8.2f ms, local %+8.2f ms; goal under %8.2f ms "
                        "(local + 2 round trips + %s): %s\n",
                        roundTrip, farMs, farMs - localMs, goalMs, baud == 0 ? "5 ms" : "1 %",
                        farMs < goalMs ? "met" : "missed");
        }
    }
    // The whole call: the login, the far bridge, the upload, the end. A
    // second call finds ssh's shared connection still there.
    inspector.Configure(QStringLiteral("baud=%1").arg(Baud));
    QTemporaryDir control;
    for (const int roundTrip : {0, 100}) {
        const QString shared = sshd.SshCommandAcross(relay, roundTrip)
                             + QStringLiteral(" -o ControlMaster=auto -o ControlPath=%1/cm-%2-%C -o ControlPersist=60")
                                   .arg(control.path())
                                   .arg(roundTrip);
        const TK7LoadRun alone = RunK7Load(path, sshd.Address(serverName), sshd.SshCommandAcross(relay, roundTrip));
        const TK7LoadRun first = RunK7Load(path, sshd.Address(serverName), shared);
        const TK7LoadRun second = RunK7Load(path, sshd.Address(serverName), shared);
        std::printf("k7load's whole call at %d baud, round trip %3d ms: %8.2f ms without sharing; with ControlMaster "
                    "and ControlPersist %8.2f ms the first time, %8.2f ms the second (its upload %8.2f ms)\n",
                    Baud, roundTrip, alone.CallMs, first.CallMs, second.CallMs, second.UploadMs);
        QString splitError;
        QStringList exit = SplitShellWords(shared, &splitError).value_or(QStringList())
                         + QStringList{QStringLiteral("-p"), QString::number(sshd.Port), QStringLiteral("-O"),
                                       QStringLiteral("exit"), QStringLiteral("127.0.0.1")};
        QProcess::execute(exit.takeFirst(), exit);
    }
    inspector.Disconnect();
    server.kill();
    server.waitForFinished(10000);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && QByteArray(argv[1]) == "--echo-stdio")
        return EchoStdio();
    if (argc == 3 && QByteArray(argv[1]) == "--echo") {
        QCoreApplication app(argc, argv);
        return Echo(QString::fromLocal8Bit(argv[2]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's settings go to a test store, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);

    const QString serverName = QStringLiteral("bench-upload-%1").arg(QCoreApplication::applicationPid());
    QTemporaryDir dataFolder;
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder.path());
    server.setProcessEnvironment(environment);
    server.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qbp-server")),
                 {QStringLiteral("--name"), serverName, QStringLiteral("--auto-exit")});
    QLocalSocket probe;
    if (!server.waitForStarted(10000) || !ConnectWithin(probe, QbpSocketName(serverName), 10000))
        qFatal("qbp-server does not answer");
    probe.disconnectFromServer();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program.sk7"));
    bench::WriteProgramFile(path);
    TK7MemLoaderFm window;
    bench::Part<TQBP_AutoServ>(window, "QBP")->ServerName = serverName;
    bench::Part<QAction>(window, "StartNachLadenMnu")->setChecked(false);
    bench::LoadProgram(window, path);

    TimeUpload(window); // connects and warms up
    std::vector<double> fast;
    for (int run = 0; run < FastRuns; ++run)
        fast.push_back(TimeUpload(window));
    const double floor = MeasureFloor();
    const double upload = bench::Median(fast);
    const TByteArray image = FileBytes(path);
    TBareClient bare(QbpSocketName(serverName));
    std::vector<double> bareFast;
    for (int run = 0; run < FastRuns; ++run)
        bareFast.push_back(bare.Upload(image));
    const double bareUpload = bench::Median(bareFast);
    std::printf("upload of %d bytes (%d blocks), no line time:   %8.2f ms (median of %d)\n", ImageSize, Blocks,
                upload, FastRuns);
    std::printf("floor, %d round trips of %d bytes, 2 processes: %8.2f ms (median of %d)\n", Blocks, MessageSize,
                floor, FloorRuns);
    std::printf("ratio upload / floor:                          %8.2f   (target: under 2)\n", upload / floor);
    std::printf("bare client, the same exchanges, no line time: %8.2f ms (median of %d); the loader's share %+.2f ms\n",
                bareUpload, FastRuns, upload - bareUpload);

    // The file opened once, as from the dialog; from then on F5 alone.
    bench::Part<QAction>(window, "StartNachLadenMnu")->setChecked(true);
    const QString started = QStringLiteral("Programm wurde gestartet.");
    bench::TimeUntilStatus(window, started, [&] { window.OpenProgramFile(path); });
    std::vector<double> reloads;
    for (int run = 0; run < ReloadRuns; ++run)
        reloads.push_back(TimeReload(window));
    const double reload = bench::Median(reloads);
    std::printf("F5 to program running, no line time:            %8.2f ms (median of %d), %+.2f ms next to the upload\n",
                reload, ReloadRuns, reload - upload);
    bench::Part<QAction>(window, "StartNachLadenMnu")->setChecked(false);

    bench::Part<TQBP_AutoServ>(window, "QBP")->Configure(QStringLiteral("baud=%1").arg(Baud));
    const qint64 lineBytes = UploadLineBytes();
    const double lineMs = double(lineBytes) * 10 * 1000 / Baud;
    std::printf("line at %d baud: %lld bytes both ways need      %8.2f ms\n", Baud, static_cast<long long>(lineBytes),
                lineMs);
    // Each upload next to the floor of the line taken right after it: a
    // bare client doing the same exchanges. A busy machine moves both.
    std::vector<double> shares;
    for (int run = 0; run < LinePairs; ++run) {
        const double ms = TimeUpload(window);
        std::printf("upload at %d baud, run %d:                  %8.2f ms, %+.2f %% of the line time (target: within 2 %%)\n",
                    Baud, run + 1, ms, (ms - lineMs) / lineMs * 100);
        const double floorMs = bare.Upload(image);
        shares.push_back((ms - floorMs) / floorMs * 100);
        std::printf("  bare client at %d baud, run %d:           %8.2f ms; the loader %+.2f %% of it\n", Baud, run + 1,
                    floorMs, shares.back());
    }
    std::printf("the loader next to the bare client at %d baud: %+.2f %% (median of %d; target: within 0.5 %%)\n", Baud,
                bench::Median(shares), LinePairs);
    const double loopLineMs = double(lineBytes + StartExchangeSize) * 10 * 1000 / Baud;
    std::printf("line at %d baud: upload and start, %lld bytes need %8.2f ms\n", Baud,
                static_cast<long long>(lineBytes + StartExchangeSize), loopLineMs);
    bench::Part<QAction>(window, "StartNachLadenMnu")->setChecked(true);
    for (int run = 0; run < LineRuns; ++run) {
        const double ms = TimeReload(window);
        std::printf("F5 to program running at %d baud, run %d:  %8.2f ms, %+.2f %% of the line time (target: within 2 %%)\n",
                    Baud, run + 1, ms, (ms - loopLineMs) / loopLineMs * 100);
    }

    bench::Part<TQBP_AutoServ>(window, "QBP")->Disconnect();
    server.kill();
    server.waitForFinished(10000);
    QLocalServer::removeServer(QbpSocketName(serverName));

    RemoteFigures(path);
    RoundTripFigures(path);
    return 0;
}
