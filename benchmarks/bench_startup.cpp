// Start-up of the loader's window next to a bare Qt window of the same kind
// (bench_startup_bare: a tool bar with five buttons, two tab pages, a status
// bar, linking QtWidgets only), each started as a process of its own, several
// times, alternating:
//  - time from starting the process to the end of the window's first paint,
//  - resident memory at that moment,
// with medians, their ratio, the median of the ratios of each loader run to
// the bare run right after it, and the phases inside the process
// (application object, window built, shown, first paint).
//
//   build/bin/bench_startup [--runs N]
//
// Works under any platform plugin, offscreen included (QT_QPA_PLATFORM).
// The program is also the measured loader (--probe): it links what the loader
// links and starts the way its main() does (German texts of Qt's own, then
// the window).

#include "BenchSupport.h"
#include "FirstPaint.h"
#include "app/K7MemLoad.h"
#include "ui/QtGerman.h"

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TRun {
    double TotalMs = 0;  // process start to first paint, seen from outside
    double RssMiB = 0;
    double StartMs = 0; // process start to main: loading the program and its libraries
    double AppMs = 0, BuildMs = 0, ShowMs = 0, PaintMs = 0; // phases inside the process
};

// kind: "loader" or "bare".
bool RunProbe(const QString& kind, TRun& run)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    const long long startedNs = bench::SteadyNs();
    if (kind == QStringLiteral("loader"))
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
    else
        process.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_startup_bare")));
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return false;
    }
    run.TotalMs = double(bench::SteadyNs() - startedNs) / 1e6;
    const QList<QByteArray> fields = process.readLine().trimmed().split(' ');
    process.waitForFinished(30000);
    if (fields.size() != 7 || fields[0] != "painted")
        return false;
    const double app = fields[2].toDouble(), built = fields[3].toDouble(), shown = fields[4].toDouble(),
                 painted = fields[5].toDouble();
    run.RssMiB = fields[1].toDouble() / 1024.0;
    run.StartMs = double(fields[6].toLongLong() - startedNs) / 1e6;
    run.AppMs = app;
    run.BuildMs = built - app;
    run.ShowMs = shown - built;
    run.PaintMs = painted - shown;
    return true;
}

template <class F>
double MedianOf(const std::vector<TRun>& runs, F field)
{
    std::vector<double> values;
    for (const TRun& run : runs)
        values.push_back(field(run));
    return bench::Median(values);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && QByteArray(argv[1]) == "--probe")
        return bench::Probe(argc, argv, [](QApplication& app) {
            LoadQtGermanTexts(app);
            return std::make_unique<TK7MemLoaderFm>();
        });

    QCoreApplication app(argc, argv);
    int runs = 15;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--runs"));
    if (at > 0 && at + 1 < args.size())
        runs = std::max(1, args[at + 1].toInt());

    std::vector<TRun> loader, bare;
    // One start of each first, not counted: it brings the files into the cache.
    TRun warm;
    if (!RunProbe(QStringLiteral("loader"), warm) || !RunProbe(QStringLiteral("bare"), warm)) {
        std::fprintf(stderr, "bench_startup: a probe did not report its first paint\n");
        return 1;
    }
    for (int i = 0; i < runs; ++i) {
        TRun l, b;
        if (!RunProbe(QStringLiteral("loader"), l) || !RunProbe(QStringLiteral("bare"), b)) {
            std::fprintf(stderr, "bench_startup: a probe did not report its first paint\n");
            return 1;
        }
        loader.push_back(l);
        bare.push_back(b);
    }

    std::printf("start-up to first paint, medians of %d runs each (platform %s)\n", runs,
                qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default")).toLocal8Bit().constData());
    std::printf("%-8s %9s %9s | %8s %8s %8s %8s %8s  (ms; start: to main, the rest inside the process)\n", "",
                "total ms", "RSS MiB", "start", "app", "build", "show", "paint");
    auto line = [](const char* name, const std::vector<TRun>& r) {
        std::printf("%-8s %9.1f %9.1f | %8.1f %8.1f %8.1f %8.1f %8.1f\n", name,
                    MedianOf(r, [](const TRun& x) { return x.TotalMs; }), MedianOf(r, [](const TRun& x) { return x.RssMiB; }),
                    MedianOf(r, [](const TRun& x) { return x.StartMs; }), MedianOf(r, [](const TRun& x) { return x.AppMs; }),
                    MedianOf(r, [](const TRun& x) { return x.BuildMs; }), MedianOf(r, [](const TRun& x) { return x.ShowMs; }),
                    MedianOf(r, [](const TRun& x) { return x.PaintMs; }));
    };
    line("loader", loader);
    line("bare", bare);
    const double timeRatio = MedianOf(loader, [](const TRun& x) { return x.TotalMs; })
        / MedianOf(bare, [](const TRun& x) { return x.TotalMs; });
    const double memoryRatio = MedianOf(loader, [](const TRun& x) { return x.RssMiB; })
        / MedianOf(bare, [](const TRun& x) { return x.RssMiB; });
    std::printf("ratio loader/bare: time %.3f (target 1.1), memory %.3f (target 1.15)\n", timeRatio, memoryRatio);
    // Each loader run next to the bare run started right after it: what the
    // machine was busy with at the time weighs on both alike.
    std::vector<double> pairTime, pairMemory;
    for (size_t i = 0; i < loader.size(); ++i) {
        pairTime.push_back(loader[i].TotalMs / bare[i].TotalMs);
        pairMemory.push_back(loader[i].RssMiB / bare[i].RssMiB);
    }
    std::printf("ratio loader/bare, median of the %d pairs: time %.3f, memory %.3f\n", runs,
                bench::Median(pairTime), bench::Median(pairMemory));
    return 0;
}
