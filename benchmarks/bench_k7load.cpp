// k7load FILE --run as a whole process (start, connection, upload of a
// 30719-byte program in 123 blocks, start block), next to the same upload and
// start done by the loader window inside a running process, against the same
// qbp-server; once with no line time, once at 115200 baud next to the time
// the line needs for the bytes of all exchanges. The difference between the
// process and the window is what starting k7load and connecting cost.
//
//   build/bin/bench_k7load

#include "BenchSupport.h"
#include "app/K7MemLoad.h"
#include "protocol/QbpProtocol.h"
#include "rules/UploadBlock.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using bench::ImageSize;
constexpr int FastRuns = 11;
constexpr int LineRuns = 2;
constexpr int Baud = 115200;
constexpr int IdentificationReplySize = 12; // what the simulated telephone answers

QString BinFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

double TimeWindow(TK7MemLoaderFm& window)
{
    return bench::TimeUntilStatus(window, QStringLiteral("SK7-Programm ins K7-Telefon geladen."),
                                  [&] { window.StartUpload(); })
        + bench::TimeUntilStatus(window, QStringLiteral("Programm wurde gestartet."),
                                 [&] { bench::Part<QAction>(window, "RunAct")->trigger(); });
}

// Milliseconds from starting k7load to its end.
double TimeK7Load(const QStringList& arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(BinFile(QStringLiteral("k7load")), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("k7load %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
               process.readAllStandardError().constData());
    return double(clock.nsecsElapsed()) / 1e6;
}

// The bytes of all exchanges of one upload and start, both ways.
qint64 LineBytes()
{
    qint64 bytes = 1 + IdentificationReplySize;
    for (std::int32_t address = 0x0800; const std::int32_t count = NextBlockDataLength(0x0800 + ImageSize, address);
         address += count)
        bytes += UploadBlockHeaderLength + count + 1;
    return bytes + 4 + 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString serverName = QStringLiteral("bench-k7load-%1").arg(QCoreApplication::applicationPid());
    QProcess server;
    server.start(BinFile(QStringLiteral("qbp-server")), {QStringLiteral("--name"), serverName});
    QElapsedTimer waiting;
    waiting.start();
    for (QLocalSocket probe; probe.connectToServer(QbpSocketName(serverName)), !probe.waitForConnected(1000);) {
        if (waiting.elapsed() > 10000 || server.state() == QProcess::NotRunning)
            qFatal("qbp-server does not answer");
        QThread::msleep(10);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program.sk7"));
    bench::WriteProgramFile(path);
    TK7MemLoaderFm window;
    bench::Part<TQBP_AutoServ>(window, "QBP")->ServerName = serverName;
    bench::LoadProgram(window, path);
    const QStringList k7loadServer = {QStringLiteral("--server"), serverName, QStringLiteral("--quiet")};
    const QStringList upload = QStringList{path, QStringLiteral("--run")} + k7loadServer;

    // Warm-up of both, then alternating runs.
    TimeWindow(window);
    TimeK7Load(upload);
    std::vector<double> windowMs, processMs, startOnlyMs, helpMs;
    for (int run = 0; run < FastRuns; ++run) {
        windowMs.push_back(TimeWindow(window));
        processMs.push_back(TimeK7Load(upload));
        startOnlyMs.push_back(TimeK7Load(QStringList{QStringLiteral("--run")} + k7loadServer));
        helpMs.push_back(TimeK7Load({QStringLiteral("--help")}));
    }
    const double inWindow = bench::Median(windowMs);
    const double asProcess = bench::Median(processMs);
    std::printf("no line time, medians of %d runs:\n", FastRuns);
    std::printf("  window: upload of %d bytes (123 blocks) and start:  %8.2f ms\n", ImageSize, inWindow);
    std::printf("  k7load FILE --run, whole process:                    %8.2f ms\n", asProcess);
    std::printf("  k7load on top of the window's upload:                %8.2f ms (target: under 50)\n",
                asProcess - inWindow);
    std::printf("  k7load --run alone (start, connection, one exchange): %7.2f ms\n", bench::Median(startOnlyMs));
    std::printf("  k7load --help (process start and end only):          %8.2f ms\n", bench::Median(helpMs));

    bench::Part<TQBP_AutoServ>(window, "QBP")->Configure(QStringLiteral("baud=%1").arg(Baud));
    const qint64 lineBytes = LineBytes();
    const double lineMs = double(lineBytes) * 10 * 1000 / Baud;
    std::printf("line at %d baud: %lld bytes both ways need %.2f ms\n", Baud, static_cast<long long>(lineBytes), lineMs);
    for (int run = 0; run < LineRuns; ++run) {
        const double windowLine = TimeWindow(window);
        const double processLine = TimeK7Load(upload);
        std::printf("  run %d: window %8.2f ms (%+.2f %% of the line time), k7load %8.2f ms (%+.2f %%), "
                    "k7load on top of the window %+.2f ms\n",
                    run + 1, windowLine, (windowLine - lineMs) / lineMs * 100, processLine,
                    (processLine - lineMs) / lineMs * 100, processLine - windowLine);
    }

    bench::Part<TQBP_AutoServ>(window, "QBP")->Disconnect();
    server.kill();
    server.waitForFinished(10000);
    QLocalServer::removeServer(QbpSocketName(serverName));
    return 0;
}
