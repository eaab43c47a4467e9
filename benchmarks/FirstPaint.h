#pragma once

// The measured side of bench_startup: a process that builds its window the
// way the program it stands for does and, once the window's first paint is
// done, writes "painted RSS_KiB APP_MS BUILT_MS SHOWN_MS PAINTED_MS MAIN_NS"
// (times since main began; MAIN_NS: when main began on the steady clock,
// which the starting process shares) on standard output, then ends.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <memory>

namespace bench {

// Resident memory of this process in KiB.
inline long ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Now on the steady clock, in nanoseconds; comparable between processes.
inline long long SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double Milliseconds(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Reports the first paint of the window it watches, then ends the program.
class TFirstPaint : public QObject {
public:
    TFirstPaint(const QElapsedTimer& clock, long long mainNs, double appMs, double builtMs, double shownMs)
        : Clock(clock), MainNs(mainNs), AppMs(appMs), BuiltMs(builtMs), ShownMs(shownMs)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !Seen) {
            Seen = true;
            // Queued, so that the children's paints of the same frame are done.
            QMetaObject::invokeMethod(this, [this] {
                std::printf("painted %ld %.3f %.3f %.3f %.3f %lld\n", ResidentKiB(), AppMs, BuiltMs, ShownMs,
                            Milliseconds(Clock), MainNs);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& Clock;
    long long MainNs;
    double AppMs, BuiltMs, ShownMs;
    bool Seen = false;
};

// Runs the measured start: the application object, then makeWindow(app),
// shown, until its first paint is reported.
template <class F>
int Probe(int argc, char* argv[], F makeWindow)
{
    const long long mainNs = SteadyNs();
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    const double appMs = Milliseconds(clock);
    std::unique_ptr<QWidget> window = makeWindow(app);
    const double builtMs = Milliseconds(clock);
    window->show();
    const double shownMs = Milliseconds(clock);
    TFirstPaint watcher(clock, mainNs, appMs, builtMs, shownMs);
    window->installEventFilter(&watcher);
    return app.exec();
}

} // namespace bench
