#pragma once

// What the benchmarks share: the program the upload benchmarks carry (the
// largest the telephone takes), the median of runs, the window's parts by
// name, and timing the window from an action to a status text.

#include "app/K7MemLoad.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace bench {

constexpr int ImageSize = 30719;

// Writes "SK7PRG" and a pattern, ImageSize bytes, to path; ends the
// benchmark when it cannot.
inline void WriteProgramFile(const QString& path)
{
    QByteArray image(ImageSize, '\0');
    for (int i = 0; i < ImageSize; ++i)
        image[i] = i < 6 ? "SK7PRG"[i] : char(i * 7);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != ImageSize)
        qFatal("cannot write the program file");
}

// A component of the window by its name; ends the benchmark when there is none.
template <class T>
T* Part(const TK7MemLoaderFm& window, const char* name)
{
    T* part = window.findChild<T*>(QLatin1String(name));
    if (!part)
        qFatal("the window has no %s", name);
    return part;
}

// Reads the program file into the window's image, unchecked and unsent: the
// block its dump shows.
inline void LoadProgram(const TK7MemLoaderFm& window, const QString& path)
{
    Part<TDataDump>(window, "DumpView")->Memory->LoadFromFile(path, 0);
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from the action to the window's status line beginning with
// the text (a success text may carry figures behind it); ends the benchmark
// when the text does not come within two minutes.
inline double TimeUntilStatus(TK7MemLoaderFm& window, const QString& text, const std::function<void()>& action)
{
    Part<QLabel>(window, "StatusText")->clear();
    QEventLoop loop;
    // Connected after the window's own handler, so it sees the reply handled.
    const QMetaObject::Connection watch
        = QObject::connect(Part<TQBP_AutoServ>(window, "QBP"), &TQBP_AutoServ::OnReceive, &loop, [&] {
              if (window.StatusText().startsWith(text))
                  loop.quit();
          });
    QTimer::singleShot(120000, &loop, [&] { loop.exit(1); });
    QElapsedTimer clock;
    clock.start();
    action();
    const int overdue = loop.exec();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(watch);
    if (overdue)
        qFatal("the window did not get to \"%s\"; status: %s", qPrintable(text), qPrintable(window.StatusText()));
    return ms;
}

} // namespace bench
