// A watched program file, from a build's last write to the first block of its
// upload on the line (the simulated telephone's transcript of qbp-server says
// when each request went on the line, to the millisecond), with the default
// settle time of 200 ms: the goal is within the settle time and 50 ms.
// Measured for k7load --watch with two writers (a temporary file renamed
// over, and the file written in place in 10 pieces 20 ms apart), for the
// window with "Datei beobachten", and for k7load --watch through ssh:// on
// loopback (a throwaway sshd, as the tests make one). Then what watching
// costs while nothing changes: the CPU time of the k7load process and of
// this process with its window, both watching, over 10 idle seconds.
//
//   build/bin/bench_watch

#include "BenchSupport.h"
#include "ThrowawaySshd.h"
#include "app/K7MemLoad.h"
#include "protocol/QbpProtocol.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int Runs = 7;
constexpr int SettleMs = 200; // k7load's and the window's default
constexpr int GoalMs = SettleMs + 50;
constexpr int IdleSeconds = 10;
constexpr int ImageSize = 2000;

QString BinFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// A build unlike the one before it.
QByteArray Build(int number)
{
    QByteArray image(ImageSize, '\0');
    for (int i = 0; i < ImageSize; ++i)
        image[i] = i < 6 ? "SK7PRG"[i] : char(i * (number + 3));
    return image;
}

// Writes the build as a writer does; the time of its last write, ms since the epoch.
qint64 WriteRenamedOver(const QString& path, const QByteArray& bytes)
{
    const QString temporary = path + QStringLiteral(".tmp~");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(temporary));
    file.close();
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(path).toStdString());
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 WriteInPieces(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    const qsizetype piece = bytes.size() / 10;
    for (int i = 0; i < 10; ++i) {
        if (i > 0)
            QThread::msleep(20);
        file.write(bytes.mid(i * piece, i == 9 ? -1 : piece));
        file.flush();
    }
    return QDateTime::currentMSecsSinceEpoch();
}

// Runs the event loop until the condition holds; ends the benchmark after a minute.
void AwaitOrFail(const std::function<bool()>& done, const char* what)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            qFatal("waited a minute in vain for %s", what);
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// qbp-server's transcript: when the first block of an upload (its address
// 0x0800) went on the line after a time.
class TTranscriptFile {
public:
    explicit TTranscriptFile(QString path) : Path(std::move(path)) {}

    std::optional<qint64> FirstBlockAfter(qint64 sinceMs) const
    {
        QFile file(Path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('|');
            if (fields.size() < 4 || !fields.at(3).trimmed().startsWith("12 01 00 08 00"))
                continue;
            const qint64 at = QDateTime::fromString(QString::fromLatin1(fields.at(0).trimmed()),
                                                    QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                  .toMSecsSinceEpoch();
            if (at >= sinceMs)
                return at;
        }
        return std::nullopt;
    }

    // Waits until the block is there.
    qint64 AwaitFirstBlockAfter(qint64 sinceMs) const
    {
        std::optional<qint64> at;
        AwaitOrFail([&] { return (at = FirstBlockAfter(sinceMs)).has_value(); }, "the first block in the transcript");
        return *at;
    }

    QString Path;
};

// k7load --watch as a process, its JSON objects counted as they come.
class TWatchProcess {
public:
    TWatchProcess(const QString& file, const QString& server, const QProcessEnvironment& environment)
    {
        Process.setProcessEnvironment(environment);
        QObject::connect(&Process, &QProcess::readyReadStandardOutput, [this] {
            Out += Process.readAllStandardOutput();
            while (Out.contains('\n')) {
                const QByteArray line = Out.left(Out.indexOf('\n'));
                Out.remove(0, line.size() + 1);
                Outcomes << QJsonDocument::fromJson(line).object().value(QStringLiteral("outcome")).toString();
            }
        });
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(BinFile(QStringLiteral("k7load")),
                      {QStringLiteral("--watch"), file, QStringLiteral("--server"), server, QStringLiteral("--json"),
                       QStringLiteral("--quiet")});
        AwaitLoads(1);
    }

    ~TWatchProcess()
    {
        ::kill(pid_t(Process.processId()), SIGINT);
        Process.waitForFinished(30000);
    }

    void AwaitLoads(int count)
    {
        AwaitOrFail([&] { return Outcomes.size() >= count; }, "k7load's load");
        if (Outcomes.last() != QLatin1String("done"))
            qFatal("k7load --watch did not load: %s", qPrintable(Outcomes.last()));
    }

    // CPU time of the process so far, in ms.
    double CpuMs() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(Process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // utime and stime, fields 14 and 15 of the line, in clock ticks.
        return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    }

    QProcess Process;
    QStringList Outcomes;

private:
    QByteArray Out;
};

double OwnCpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec))
         / 1000.0;
}

void PrintFigures(const char* what, std::vector<double> ms)
{
    const double median = bench::Median(ms);
    const double worst = *std::max_element(ms.begin(), ms.end());
    std::printf("  %-52s median %6.1f ms, worst %6.1f ms (goal: within %d ms, %s)\n", what, median, worst, GoalMs,
                median <= GoalMs ? "met" : "missed");
}

// From the last write to the first block, for each run of the writer.
std::vector<double> TimeBuilds(const TTranscriptFile& transcript, const QString& path, int firstNumber,
                               const std::function<qint64(const QString&, const QByteArray&)>& write,
                               const std::function<void(int)>& awaitLoad)
{
    std::vector<double> ms;
    for (int run = 0; run < Runs; ++run) {
        const qint64 written = write(path, Build(firstNumber + run));
        ms.push_back(double(transcript.AwaitFirstBlockAfter(written) - written));
        awaitLoad(run);
    }
    return ms;
}

bool AwaitServer(QProcess& server, const QString& socket)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000 && server.state() != QProcess::NotRunning) {
        QLocalSocket probe;
        probe.connectToServer(socket);
        if (probe.waitForConnected(500))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Through ssh:// on loopback, into a server on the far side of its own.
void RemoteFigures(const QDir& dir, const QProcessEnvironment& local)
{
    const QString serverProgram = BinFile(QStringLiteral("qbp-server"));
    TThrowawaySshd sshd;
    const QString why = sshd.Start(QStringLiteral("unused"), serverProgram);
    if (!why.isEmpty()) {
        std::printf("  through ssh://: not measured, %s\n", qPrintable(why));
        return;
    }
    const QString serverName = QStringLiteral("bench-watch-far-%1").arg(QCoreApplication::applicationPid());
    const TTranscriptFile transcript(dir.filePath(QStringLiteral("far-transcript.txt")));
    QProcess server;
    QProcessEnvironment far = local;
    far.insert(QStringLiteral("TMPDIR"), sshd.FarFolder);
    far.insert(QStringLiteral("XDG_DATA_HOME"), sshd.FarFolder);
    server.setProcessEnvironment(far);
    server.start(serverProgram, {QStringLiteral("--name"), serverName, QStringLiteral("--transcript"), transcript.Path});
    if (!AwaitServer(server, sshd.FarSocket(serverName).mid(5)))
        qFatal("the far qbp-server does not answer");
    QProcessEnvironment environment = local;
    environment.insert(QStringLiteral("QBP_SSH_COMMAND"), sshd.SshCommand());
    environment.insert(QStringLiteral("QBP_REMOTE_SERVER"), serverProgram);
    const QString path = dir.filePath(QStringLiteral("far.sk7"));
    WriteRenamedOver(path, Build(1000));
    {
        TWatchProcess watch(path, sshd.Address(serverName), environment);
        PrintFigures("k7load --watch through ssh://, renamed over:",
                     TimeBuilds(transcript, path, 1001, WriteRenamedOver, [&](int run) { watch.AwaitLoads(run + 2); }));
    }
    server.terminate();
    server.waitForFinished(10000);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's settings go to a test store, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QDir folder(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    const QString serverName = QStringLiteral("bench-watch-%1").arg(QCoreApplication::applicationPid());
    const TTranscriptFile transcript(folder.filePath(QStringLiteral("transcript.txt")));
    QProcess server;
    server.setProcessEnvironment(environment);
    server.start(BinFile(QStringLiteral("qbp-server")),
                 {QStringLiteral("--name"), serverName, QStringLiteral("--transcript"), transcript.Path});
    if (!AwaitServer(server, QbpSocketName(serverName)))
        qFatal("qbp-server does not answer");

    std::printf("from a build's last write to the first block on the line, settle time %d ms, %d builds each:\n",
                SettleMs, Runs);
    const QString watched = folder.filePath(QStringLiteral("k7load.sk7"));
    WriteRenamedOver(watched, Build(0));
    TWatchProcess watch(watched, serverName, environment);
    int loads = 1;
    const auto awaitWatch = [&](int) { watch.AwaitLoads(++loads); };
    PrintFigures("k7load --watch, renamed over:", TimeBuilds(transcript, watched, 1, WriteRenamedOver, awaitWatch));
    PrintFigures("k7load --watch, in place in 10 pieces 20 ms apart:",
                 TimeBuilds(transcript, watched, 100, WriteInPieces, awaitWatch));

    const QString shown = folder.filePath(QStringLiteral("window.sk7"));
    WriteRenamedOver(shown, Build(200));
    TK7MemLoaderFm window;
    bench::Part<TQBP_AutoServ>(window, "QBP")->ServerName = serverName;
    bench::Part<QAction>(window, "StartNachLadenMnu")->setChecked(false);
    bench::Part<QAction>(window, "DateiBeobachtenMnu")->setChecked(true);
    const QString loaded = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
    window.OpenProgramFile(shown);
    AwaitOrFail([&] { return window.StatusText().startsWith(loaded); }, "the window's load");
    bench::Part<QLabel>(window, "StatusText")->clear();
    PrintFigures("the window, \"Datei beobachten\", renamed over:",
                 TimeBuilds(transcript, shown, 201, WriteRenamedOver, [&](int) {
                     AwaitOrFail([&] { return window.StatusText().startsWith(loaded); }, "the window's load");
                     bench::Part<QLabel>(window, "StatusText")->clear();
                 }));
    RemoteFigures(folder, environment);

    // Nothing changes: both watches wait, the event loop runs.
    const double watchBefore = watch.CpuMs();
    const double ownBefore = OwnCpuMs();
    QEventLoop idle;
    QTimer::singleShot(IdleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    std::printf("CPU time over %d idle seconds: k7load --watch %.1f ms (clock ticks of %.0f ms), this process with "
                "its watching window %.2f ms\n",
                IdleSeconds, watch.CpuMs() - watchBefore, 1000.0 / double(::sysconf(_SC_CLK_TCK)),
                OwnCpuMs() - ownBefore);
    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
