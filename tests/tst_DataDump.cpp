// The dump's layout and painting: line texts read back from its pixels, the
// character column and separator, the selected line, the optional columns,
// line metrics and scroll range, and what a paint touches.

#include "DumpPicture.h"

#include "dump/DataDump.h"
#include "memory/MemoryObj.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <memory>

// Counting every heap allocation of the test program, to show that a paint
// allocates nothing per line: glibc's allocator, wrapped. The sanitizer build
// brings its own allocator, and other C libraries are not wrapped.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define K7_OWN_ALLOCATOR
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
#define K7_OWN_ALLOCATOR
#endif
#if defined(K7_OWN_ALLOCATOR)
constexpr bool CountsAllocations = false;
static long AllocationCount() { return 0; }
#else
constexpr bool CountsAllocations = true;
namespace {
std::atomic<long> Allocations{0};
}
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* malloc(size_t size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
void free(void* block)
{
    __libc_free(block);
}
}
static long AllocationCount()
{
    return Allocations.load();
}
#endif

// A paint device that draws nothing and records what a paint asks of it: the
// text runs, and the tops of the rectangles filled from x = 1, where each
// line's first cell starts; so a test sees which lines a paint formatted and drew.
class TRecordingDevice : public QPaintDevice {
public:
    explicit TRecordingDevice(QSize size) : Size(size) {}
    QPaintEngine* paintEngine() const override { return &Engine; }
    int TextRuns() const { return Engine.TextRuns; }
    QList<int> LineTops() const { return Engine.LineTops; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return Size.width();
        case PdmHeight: return Size.height();
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class TEngine : public QPaintEngine {
    public:
        TEngine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        Type type() const override { return User; }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawLines(const QLineF*, int) override {}
        void drawRects(const QRectF* rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                if (rects[i].left() == 1)
                    LineTops << int(rects[i].top());
        }
        void drawRects(const QRect* rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                if (rects[i].left() == 1)
                    LineTops << rects[i].top();
        }
        void drawTextItem(const QPointF&, const QTextItem&) override { ++TextRuns; }
        int TextRuns = 0;
        QList<int> LineTops;
    };
    QSize Size;
    mutable TEngine Engine;
};

class TestDataDump : public QObject {
    Q_OBJECT
private:
    const QColor Paper{240, 240, 240};
    const QColor AddressInk{200, 0, 0};
    const QColor DataInk{0, 110, 0};
    const QColor CharInk{0, 0, 200};
    const QColor Sel{255, 255, 0};

    std::unique_ptr<QWidget> Page;
    std::unique_ptr<TMemoryObj> Block;
    TDataDump* Dump = nullptr;

    int AW() const { return 7 * Dump->CharWidth + 4; }

    // The block's contents replaced as the open handler leaves them.
    void Load(const QByteArray& bytes)
    {
        Block->Clear();
        Block->Data.assign(bytes.begin(), bytes.end());
    }

    static QByteArray Counting(int size)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(0x41 + i % 26);
        return bytes;
    }

    // Makes the client area exactly this many lines high; wide enough for a
    // line of the default font, so that no sideways bar takes height.
    void SetClientLines(double lines, int width = 600)
    {
        Dump->resize(width, qRound(lines * Dump->LineHeight) + 2 * Dump->frameWidth());
    }

private slots:
    void init()
    {
        Page = std::make_unique<QWidget>();
        Page->resize(640, 700);
        Block = std::make_unique<TMemoryObj>(1, QStringLiteral("SK7-Userprogram"));
        Block->SetBaseAddress(0x0800);
        Dump = CreateDataDump(Page.get());
        Dump->SetColor(Paper);
        Dump->SetDumpColor(TDataDump::AddressColorIndex, AddressInk);
        Dump->SetDumpColor(TDataDump::DataColorIndex, DataInk);
        Dump->SetDumpColor(TDataDump::ASCIIColorIndex, CharInk);
        Dump->SetMemory(Block.get());
        SetClientLines(10);
        Page->show();
        QVERIFY(QTest::qWaitForWindowExposed(Page.get()));
    }

    void cleanup()
    {
        Page.reset();
        Block.reset();
    }

    void lineTexts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("chars");
        QTest::addColumn<int>("topCells"); // data cells of the top line

        QTest::newRow("one byte") << QByteArray("A") << 0 << "000800:" << "41" << "A" << 3;
        QTest::newRow("Hello and line end") << QByteArray("Hello\r\n") << 0 << "000800:"
                                            << "48 65 6C 6C 6F 0D 0A" << "Hello.." << 21;
        QTest::newRow("17 bytes, second line") << Counting(17) << 1 << "000810:" << "51" << "Q" << 48;
        QTest::newRow("31 bytes, second line")
            << Counting(31) << 1 << "000810:" << "51 52 53 54 55 56 57 58 59 5A 41 42 43 44 45"
            << "QRSTUVWXYZABCDE" << 48;
        QTest::newRow("control and high bytes")
            << QByteArray("\x00\x1F\x20\x41\x80\xE4\xFF\x7Ex", 9) << 0 << "000800:" << "00 1F 20 41 80 E4 FF 7E 78"
            << QString::fromUtf8(".. A€äÿ~x") << 27;
    }
    void lineTexts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        QFETCH(QString, address);
        QFETCH(QString, data);
        QFETCH(QString, chars);
        QFETCH(int, topCells);
        Load(bytes);
        const QImage image = RenderViewport(Dump);
        const int cw = Dump->CharWidth;
        const int h = Dump->LineHeight;
        const int charX = AW() + topCells * cw;
        QCOMPARE(Dump->CharColumnX(), charX);

        TCellReader reader(Dump, image);
        COMPARE_CELLS(reader, 1, line, address, AddressInk, Paper);
        COMPARE_CELLS(reader, 1 + AW(), line, data, DataInk, Paper);
        COMPARE_CELLS(reader, charX + 4, line, chars, CharInk, Paper);

        // Past the last glyph's overhang the trailing space and the gap up to
        // the separator hold no ink, so the separator touches no digit; it
        // runs down every line; nothing follows the characters.
        const int dataEnd = 1 + AW() + int(data.size()) * cw;
        QVERIFY(!HasInk(image, QRect(dataEnd + 2, line * h, charX - dataEnd - 2, h), Paper));
        for (int y = 0; y < Dump->VisibleRows * h; ++y)
            QCOMPARE(image.pixelColor(charX, y), CharInk);
        QVERIFY(!HasInk(image, QRect(charX + 4 + int(chars.size()) * cw + 2, line * h, image.width(), h), Paper));
        QVERIFY(!HasInk(image, QRect(0, Dump->VisibleRows * h, image.width(), image.height()), Paper));
    }

    // The character column stays where the top line's text puts it: a
    // partial top line pulls it left for every line.
    void charColumnFollowsTopLine()
    {
        Load(Counting(17));
        SetClientLines(1);
        Dump->ScrollToRow(1);
        const QImage image = RenderViewport(Dump);
        QCOMPARE(Dump->TopRow, 1);
        const int charX = AW() + 3 * Dump->CharWidth;
        QCOMPARE(Dump->CharColumnX(), charX);
        for (int y = 0; y < Dump->LineHeight; ++y)
            QCOMPARE(image.pixelColor(charX, y), CharInk);
        COMPARE_CELLS(TCellReader(Dump, image), charX + 4, 0, QStringLiteral("Q"), CharInk, Paper);
    }

    void partlyVisibleLineNotDrawn()
    {
        Load(Counting(100 * 16));
        SetClientLines(10.5);
        const QImage image = RenderViewport(Dump);
        const int h = Dump->LineHeight;
        QCOMPARE(Dump->VisibleRows, 10);
        QVERIFY(!HasInk(image, QRect(0, 10 * h, image.width(), image.height() - 10 * h), Paper));
        QVERIFY(!HasInk(image, QRect(0, 0, 1, image.height()), Paper));
        QCOMPARE(image.pixelColor(Dump->CharColumnX(), 10 * h - 1), CharInk);
        COMPARE_CELLS(TCellReader(Dump, image), 1, 9, QStringLiteral("000890:"), AddressInk, Paper);
        QVERIFY(!HasColour(image, image.rect(), Qt::magenta));
    }

    // Address cell, data cells and the character column take the selection
    // colour; the gap after a short line's data and pixel column 0 do not.
    void selectedLineColour()
    {
        Load(Counting(31));
        Dump->SelectRow(1);
        const QImage image = RenderViewport(Dump);
        const int cw = Dump->CharWidth;
        const int h = Dump->LineHeight;
        const int y = h + h / 2;
        const int charX = Dump->CharColumnX();
        const int dataEnd = 1 + AW() + 45 * cw;
        TCellReader reader(Dump, image);
        COMPARE_CELLS(reader, 1, 1, QStringLiteral("000810:"), AddressInk, Sel);
        COMPARE_CELLS(reader, 1 + AW(), 1, QStringLiteral("51"), DataInk, Sel);
        COMPARE_CELLS(reader, charX + 4, 1, QStringLiteral("QRS"), CharInk, Sel);
        QCOMPARE(image.pixelColor(AW() - 1, y), Sel);           // end of the address cell
        QCOMPARE(image.pixelColor(dataEnd - 1, y), Sel);        // trailing space of the data
        QCOMPARE(image.pixelColor(dataEnd + 1, y), Paper);      // gap before the separator
        QCOMPARE(image.pixelColor(image.width() - 1, y), Sel);  // right edge
        QCOMPARE(image.pixelColor(0, y), Paper);
        QCOMPARE(image.pixelColor(image.width() - 1, h / 2), Paper); // the other line
    }

    void optionalColumns_data()
    {
        QTest::addColumn<bool>("address");
        QTest::addColumn<bool>("characters");
        QTest::newRow("both") << true << true;
        QTest::newRow("no address") << false << true;
        QTest::newRow("no characters") << true << false;
        QTest::newRow("data only") << false << false;
    }
    void optionalColumns()
    {
        QFETCH(bool, address);
        QFETCH(bool, characters);
        Load(Counting(32));
        Dump->SetShowAddress(address);
        Dump->SetShowCharacters(characters);
        const QImage image = RenderViewport(Dump);
        const int cw = Dump->CharWidth;
        const int dataX = address ? 1 + AW() : 1;
        const int charX = dataX - 1 + 48 * cw;
        TCellReader reader(Dump, image);
        QCOMPARE(Dump->CharColumnX(), charX);
        COMPARE_CELLS(reader, dataX, 0, QStringLiteral("41 42"), DataInk, Paper);
        COMPARE_CELLS(reader, dataX, 1, QStringLiteral("51 52"), DataInk, Paper);
        QCOMPARE(HasColour(image, image.rect(), AddressInk), address);
        QCOMPARE(HasColour(image, image.rect(), CharInk), characters);
        if (address)
            COMPARE_CELLS(reader, 1, 1, QStringLiteral("000810:"), AddressInk, Paper);
        if (characters)
            COMPARE_CELLS(reader, charX + 4, 1, QStringLiteral("QRST"), CharInk, Paper);
        else
            QVERIFY(!HasInk(image, QRect(charX, 0, image.width(), image.height()), Paper));
    }

    void emptyBlockShowsNothing()
    {
        Load(QByteArray());
        const QImage image = RenderViewport(Dump);
        QCOMPARE(Dump->TotalRows, 0);
        QCOMPARE(Dump->VisibleRows, 0);
        QCOMPARE(Dump->verticalScrollBar()->maximum(), 0);
        QVERIFY(!Dump->verticalScrollBar()->isVisible());
        QVERIFY(!HasInk(image, image.rect(), Paper));
    }

    void noBlockShowsBackground()
    {
        TDataDump* bare = CreateDataDump(Page.get());
        bare->SetColor(Paper);
        bare->show();
        const QImage image = RenderViewport(bare);
        QVERIFY(!HasInk(image, image.rect(), Paper));
        QCOMPARE(bare->TotalRows, 0);
    }

    // A dump given no font of its own measures the one it inherits.
    void inheritedFontIsMeasured()
    {
        QWidget page;
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(23);
        page.setFont(font);
        auto* own = new TDataDump(&page);
        own->SetColor(Paper);
        own->SetMemory(Block.get());
        Load(Counting(64));
        own->resize(600, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY2(own->LineHeight >= 23, qPrintable(QString::number(own->LineHeight)));
        QCOMPARE(own->TotalRows, 4);
        const QImage image = RenderViewport(own);
        QVERIFY(HasInk(image, QRect(0, 0, image.width(), own->LineHeight), Paper));
    }

    void metrics_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("clientLines");
        QTest::addColumn<int>("viewOffset"); // ViewAddress - BaseAddress
        QTest::addColumn<int>("totalRows");
        QTest::addColumn<int>("visibleRows");
        QTest::addColumn<int>("topRow");
        QTest::newRow("empty") << 0 << 10.0 << 0 << 0 << 0 << 0;
        QTest::newRow("one byte") << 1 << 10.0 << 0 << 1 << 1 << 0;
        QTest::newRow("17 bytes") << 17 << 10.0 << 0 << 2 << 2 << 0;
        QTest::newRow("31 bytes") << 31 << 10.0 << 0 << 2 << 2 << 0;
        QTest::newRow("32 bytes") << 32 << 10.0 << 0 << 2 << 2 << 0;
        QTest::newRow("100 lines at the top") << 1600 << 10.0 << 0 << 100 << 10 << 0;
        QTest::newRow("half a line more is no line") << 1600 << 10.5 << 0 << 100 << 10 << 0;
        QTest::newRow("view address in the middle") << 1600 << 10.0 << 5 * 16 << 100 << 10 << 5;
        QTest::newRow("view address inside a line") << 1600 << 10.0 << 5 * 16 + 7 << 100 << 10 << 5;
        QTest::newRow("view address on the last page") << 1600 << 10.0 << 90 * 16 << 100 << 10 << 90;
        QTest::newRow("view address beyond the last page") << 1600 << 10.0 << 95 * 16 << 100 << 10 << 90;
        QTest::newRow("view address far beyond") << 1600 << 10.0 << 0x7FFFF000 << 100 << 10 << 90;
        QTest::newRow("view address below the base") << 1600 << 10.0 << -3 * 16 << 100 << 10 << 0;
        QTest::newRow("fewer lines than fit") << 5 * 16 << 10.0 << 2 * 16 << 5 << 5 << 0;
        QTest::newRow("16 MiB") << 0x1000000 << 10.0 << 0xFFFFF0 << 0x100000 << 10 << 0x100000 - 10;
    }
    void metrics()
    {
        QFETCH(int, size);
        QFETCH(double, clientLines);
        QFETCH(int, viewOffset);
        QFETCH(int, totalRows);
        QFETCH(int, visibleRows);
        QFETCH(int, topRow);
        Load(QByteArray(size, '\x55'));
        const int viewAddress = int(qint64(Block->BaseAddress) + viewOffset);
        Block->ViewAddress = viewAddress;
        SetClientLines(clientLines);
        RenderViewport(Dump);
        QCOMPARE(Dump->TotalRows, totalRows);
        QCOMPARE(Dump->VisibleRows, visibleRows);
        QCOMPARE(Dump->TopRow, topRow);
        QCOMPARE(Block->ViewAddress, viewAddress);
        const QScrollBar* bar = Dump->verticalScrollBar();
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), totalRows - visibleRows);
        QCOMPARE(bar->value(), topRow);
        QTRY_COMPARE(bar->isVisible(), totalRows > visibleRows);
    }

    // A size or font change lays the lines out again without waiting for a
    // paint, and the cells stay on their grid in the new font.
    void resizeAndFontChangeRecompute()
    {
        Load(Counting(100 * 16));
        RenderViewport(Dump);
        Block->Changed = false;
        // Wide enough for the lines of the larger font too.
        SetClientLines(5, 1400);
        QCOMPARE(Dump->VisibleRows, 5);
        QCOMPARE(Dump->verticalScrollBar()->maximum(), 95);

        const int oldHeight = Dump->LineHeight;
        const int clientHeight = Dump->viewport()->height();
        QFont larger = Dump->font();
        larger.setPointSize(16);
        Dump->setFont(larger);
        QVERIFY(Dump->LineHeight > oldHeight);
        QCOMPARE(Dump->viewport()->height(), clientHeight);
        QCOMPARE(Dump->VisibleRows, clientHeight / Dump->LineHeight);
        QCOMPARE(Dump->verticalScrollBar()->maximum(), 100 - Dump->VisibleRows);
        QVERIFY(Dump->LinesWidth() <= Dump->viewport()->width());
        SetClientLines(2, 1400);
        const QImage image = RenderViewport(Dump);
        TCellReader reader(Dump, image);
        COMPARE_CELLS(reader, 1, 1, QStringLiteral("000810:"), AddressInk, Paper);
        COMPARE_CELLS(reader, 1 + AW(), 1, QStringLiteral("51 52 53 54"), DataInk, Paper);
    }

    // Scrolled sideways, every column is drawn shifted by the bar's value,
    // right of pixel column 0, which keeps the background.
    void sidewaysScrollShiftsTheColumns()
    {
        Load(Counting(100 * 16));
        Dump->resize(300, Dump->height());
        QScrollBar* across = Dump->horizontalScrollBar();
        QVERIFY(across->maximum() > 0);
        const int cw = Dump->CharWidth;
        const int charX = AW() + 48 * cw;
        // The data text from its 16th cell (the 6th byte) on at x = 1.
        across->setValue(AW() + 15 * cw);
        QImage image = RenderViewport(Dump);
        TCellReader reader(Dump, image);
        COMPARE_CELLS(reader, 1, 0, QStringLiteral("46 47 48"), DataInk, Paper);
        COMPARE_CELLS(reader, 1, 1, QStringLiteral("56 57 58"), DataInk, Paper);
        for (int y = 0; y < Dump->VisibleRows * Dump->LineHeight; ++y)
            QCOMPARE(image.pixelColor(0, y), Paper);

        across->setValue(across->maximum());
        image = RenderViewport(Dump);
        const int shift = across->value();
        QVERIFY(charX + 4 + 16 * cw - shift <= Dump->viewport()->width());
        COMPARE_CELLS(TCellReader(Dump, image), charX + 4 - shift, 0, QStringLiteral("ABCDEFGHIJKLMNOP"), CharInk,
                      Paper);
        QCOMPARE(image.pixelColor(charX - shift, 0), CharInk);
    }

    // Text the font lays out itself is as wide as the cells, so whatever is
    // measured with the font agrees with the columns; and it is a fixed-pitch font.
    void fontAdvanceIsCellWidth()
    {
        const QFontMetricsF metrics(Dump->DrawingFont());
        for (const QString& text : {QStringLiteral("D"), QStringLiteral("0123456789ABCDEF:. "),
                                    QString(48, QLatin1Char('0')), QStringLiteral("Hello..WMmi")})
            QCOMPARE(metrics.horizontalAdvance(text), qreal(text.size() * Dump->CharWidth));
        QVERIFY(QFontInfo(Dump->DrawingFont()).fixedPitch());
        QVERIFY(QFontInfo(Dump->DrawingFont()).bold());
    }

    // Three texts a line (address, data, characters), for the visible lines
    // that the paint's region covers and for no other.
    void paintFormatsOnlyTheLinesAsked_data()
    {
        QTest::addColumn<double>("clientLines");
        QTest::addColumn<int>("firstLine");
        QTest::addColumn<int>("lineCount"); // lines the region covers
        QTest::addColumn<int>("drawn");
        QTest::newRow("whole page") << 10.0 << 0 << 10 << 10;
        QTest::newRow("with a partly visible line") << 10.5 << 0 << 11 << 10;
        QTest::newRow("one line") << 10.0 << 4 << 1 << 1;
        QTest::newRow("band of three at the bottom") << 10.0 << 7 << 3 << 3;
        QTest::newRow("below the lines") << 10.5 << 10 << 1 << 0;
    }
    void paintFormatsOnlyTheLinesAsked()
    {
        QFETCH(double, clientLines);
        QFETCH(int, firstLine);
        QFETCH(int, lineCount);
        QFETCH(int, drawn);
        Load(Counting(0x1000000));
        SetClientLines(clientLines);
        RenderViewport(Dump);
        const int h = Dump->LineHeight;
        TRecordingDevice device(Dump->viewport()->size());
        Dump->viewport()->render(&device, QPoint(), QRegion(0, firstLine * h, device.width(), lineCount * h));
        QList<int> tops;
        for (int i = 0; i < drawn; ++i)
            tops << (firstLine + i) * h;
        QCOMPARE(device.TextRuns(), 3 * drawn);
        QCOMPARE(device.LineTops(), tops);
    }

    // A paint draws the lines its rectangle covers and leaves the others as
    // they are on the screen, even when the block changed behind them.
    void paintDrawsOnlyTheLinesAsked()
    {
        Load(QByteArray(20 * 16, 'A'));
        Dump->viewport()->repaint();
        const int h = Dump->LineHeight;
        std::fill(Block->Data.begin(), Block->Data.end(), std::uint8_t('B'));
        Dump->viewport()->repaint(QRect(0, 3 * h, Dump->viewport()->width(), h));
        TCellReader reader(Dump, ScreenOfViewport(Dump));
        const int charX = Dump->CharColumnX();
        COMPARE_CELLS(reader, charX + 4, 2, QString(16, QLatin1Char('A')), CharInk, Paper);
        COMPARE_CELLS(reader, charX + 4, 3, QString(16, QLatin1Char('B')), CharInk, Paper);
        COMPARE_CELLS(reader, charX + 4, 4, QString(16, QLatin1Char('A')), CharInk, Paper);
        COMPARE_CELLS(reader, 1 + AW(), 3, QStringLiteral("42 42"), DataInk, Paper);
    }

    // The allocations of a paint do not grow with the lines it draws: a
    // page of one line and a page of thirty cost the same.
    void paintAllocatesNothingPerLine()
    {
        if (!CountsAllocations)
            QSKIP("allocations are counted only with glibc's own allocator");
        Load(Counting(30 * 16));
        SetClientLines(30);
        QImage image(Dump->viewport()->size(), QImage::Format_RGB32);
        const auto allocationsOfPaint = [&] {
            const long before = AllocationCount();
            Dump->viewport()->render(&image);
            return AllocationCount() - before;
        };
        allocationsOfPaint(); // glyphs rasterised once into the cache
        const long forThirty = allocationsOfPaint();
        QCOMPARE(Dump->VisibleRows, 30);
        SetClientLines(1);
        allocationsOfPaint();
        const long forOne = allocationsOfPaint();
        QCOMPARE(Dump->VisibleRows, 1);
        QCOMPARE(forThirty, forOne);
    }
};

QTEST_MAIN(TestDataDump)
#include "tst_DataDump.moc"
