// How fast the dump paints and scrolls. Prints:
//  - one full page (30 lines of 16 bytes) painted into an offscreen image;
//  - opening and showing the largest valid program file (30719 bytes):
//    LoadBinary into a fresh block and a full paint of the shown dump;
//  - scrolling a 16 MiB block line by line, each step with its paint, as
//    time per step (sampled at the top, the middle and the end of the block
//    unless --full-walk is given, which walks all of it), with the scroll bar
//    shown and hidden;
//  - one full-page repaint of the shown dump over the 16 MiB block.
// Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "dump/DataDump.h"
#include "memory/MemoryObj.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int PageLines = 30;
constexpr int ProgramFileSize = 30719;
constexpr int SixteenMiB = 0x1000000;

// Counts the paints of the viewport, to show that every scroll step paints.
class TPaintCounter : public QObject {
public:
    long Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

void Fill(TMemoryObj& block, int size)
{
    block.Clear();
    block.Data.resize(size);
    for (int i = 0; i < size; ++i)
        block.Data[i] = std::uint8_t(i * 7 + i / 256);
}

void SetPageHeight(TDataDump& dump)
{
    dump.resize(640, PageLines * dump.LineHeight + 2 * dump.frameWidth());
}

double Microseconds(const QElapsedTimer& timer, long count)
{
    return timer.nsecsElapsed() / 1000.0 / double(count);
}

constexpr int SampleSteps = 3000;

struct TScrollFigures {
    long Steps = 0;
    long Paints = 0;
    int LastTop = 0;
    double PerStep = 0; // microseconds
    double Seconds = 0;
};

// Steps down one line at a time and lets each step's paint happen before the
// next: through the whole block, or SampleSteps at its top, middle and end.
TScrollFigures ScrollLineByLine(TDataDump& dump, const TPaintCounter& counter, bool fullWalk)
{
    TScrollFigures figures;
    figures.LastTop = dump.TotalRows - dump.VisibleRows;
    const std::vector<int> starts = fullWalk ? std::vector<int>{0}
                                             : std::vector<int>{0, figures.LastTop / 2, figures.LastTop - SampleSteps};
    qint64 nanoseconds = 0;
    QElapsedTimer timer;
    for (int from : starts) {
        dump.ScrollToRow(from);
        QCoreApplication::processEvents();
        const int to = fullWalk ? figures.LastTop : from + SampleSteps;
        const long paintsAtStart = counter.Paints;
        timer.start();
        while (dump.TopRow < to) {
            dump.ScrollToRow(dump.TopRow + 1);
            QCoreApplication::processEvents();
            ++figures.Steps;
        }
        nanoseconds += timer.nsecsElapsed();
        figures.Paints += counter.Paints - paintsAtStart;
    }
    figures.Seconds = nanoseconds / 1e9;
    figures.PerStep = nanoseconds / 1000.0 / double(figures.Steps);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool fullWalk = argc > 1 && std::strcmp(argv[1], "--full-walk") == 0;

    TMemoryObj block(1, QStringLiteral("SK7-Userprogram"));
    block.SetBaseAddress(0x0800);
    TDataDump* dump = CreateDataDump(new QWidget);
    dump->SetMemory(&block);
    SetPageHeight(*dump);
    // Shown first, so that the viewport has its page size before anything is measured.
    dump->window()->show();
    TPaintCounter counter;
    dump->viewport()->installEventFilter(&counter);
    QCoreApplication::processEvents();

    // One full page into an offscreen image.
    {
        Fill(block, PageLines * 16);
        QImage image(dump->viewport()->size(), QImage::Format_RGB32);
        dump->viewport()->render(&image);
        const long rounds = 2000;
        QElapsedTimer timer;
        timer.start();
        for (long i = 0; i < rounds; ++i)
            dump->viewport()->render(&image);
        std::printf("full page (%d lines of 16 bytes, %dx%d pixels) into an offscreen image: %.1f us (mean of %ld)\n",
                    dump->VisibleRows, image.width(), image.height(), Microseconds(timer, rounds), rounds);
    }

    // Opening the largest valid program file and showing it.
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("largest.sk7"));
        QByteArray bytes(ProgramFileSize, '\0');
        std::memcpy(bytes.data(), "SK7PRG", 6);
        for (int i = 6; i < ProgramFileSize; ++i)
            bytes[i] = char(i * 13);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        file.close();
        const long rounds = 300;
        QElapsedTimer timer;
        timer.start();
        for (long i = 0; i < rounds; ++i) {
            TMemoryObj program(1, QStringLiteral("SK7-Userprogram"));
            program.SetBaseAddress(0x0800);
            program.LoadBinary(path);
            dump->SetMemory(&program);
            dump->viewport()->repaint();
        }
        std::printf("open and show the largest program file (%d bytes, LoadBinary + full paint): %.1f us (mean of %ld)\n",
                    ProgramFileSize, Microseconds(timer, rounds), rounds);
        dump->SetMemory(&block);
    }

    // Scrolling 16 MiB line by line, each step painted before the next:
    // once as the user sees it, once with the scroll bar hidden, which leaves
    // the dump's own share (the bar's repaint after each step is the style's).
    block.SetBaseAddress(0);
    Fill(block, SixteenMiB);
    dump->viewport()->repaint();
    for (bool withBar : {true, false}) {
        dump->setVerticalScrollBarPolicy(withBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        QCoreApplication::processEvents();
        const TScrollFigures figures = ScrollLineByLine(*dump, counter, fullWalk);
        std::printf("scroll 16 MiB (%d lines, %d visible) line by line, %s: %.1f us per step\n", dump->TotalRows,
                    dump->VisibleRows, withBar ? "step with its paint and the bar's" : "scroll bar hidden",
                    figures.PerStep);
        if (fullWalk)
            std::printf("  walked all %ld steps from the top to the last line: %.2f s\n", figures.Steps,
                        figures.Seconds);
        else
            std::printf("  sampled %ld of the %d steps (%d each at the top, the middle and the end; --full-walk "
                        "walks them all); the whole walk at this rate: %.1f s\n",
                        figures.Steps, figures.LastTop, SampleSteps, figures.PerStep * figures.LastTop / 1e6);
        std::printf("  viewport paints during the timed steps: %ld\n", figures.Paints);
    }
    {
        const long rounds = 1000;
        QElapsedTimer timer;
        timer.start();
        for (long i = 0; i < rounds; ++i)
            dump->viewport()->repaint();
        std::printf("full-page repaint of the shown dump over 16 MiB: %.1f us (mean of %ld)\n",
                    Microseconds(timer, rounds), rounds);
    }
    delete dump->window();
    return 0;
}
