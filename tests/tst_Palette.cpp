// Readable under any palette: the dump's lines and the tool pictures measured
// from their pixels against their background under a light and a dark
// application palette, and both following a palette change while the program
// runs.

#include "DumpPicture.h"
#include "TestSupport.h"

#include "WindowParts.h"
#include "rules/ColorContrast.h"

#include <QApplication>
#include <QHash>
#include <QPalette>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// Shows the real main window with its memory dump, renders them to images and counts the pixels
// that contrast enough with the most frequent colour, so that the painted result is judged and not
// just the colours set. The measuring tests set the application palette first, then build a
// window, wait until it is exposed and take the picture; one test switches the palette again under
// a living window. Two table tests check the contrast arithmetic itself. The application palette
// is state the tests share, so it is put back after each.
QPalette LightPalette()
{
    return QApplication::style()->standardPalette();
}

// A dark scheme as desktops ship it: light text on dark grey.
QPalette DarkPalette()
{
    QPalette p;
    const QColor window(0x35, 0x35, 0x35);
    const QColor text(0xEE, 0xEE, 0xEE);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Light, QColor(0x5A, 0x5A, 0x5A));
    p.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x48));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    // setColor without a group writes the active, inactive and disabled colours alike, so this
    // loop has to follow the plain calls above, or they would overwrite the disabled grey.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return p;
}

QPalette PaletteNamed(const QString& name)
{
    return name == QLatin1String("dark") ? DarkPalette() : LightPalette();
}

// The colour most pixels of the area have: the background there.
QRgb Background(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    // Clipped because QImage::pixel() is not valid outside the image. An area wholly outside
    // becomes empty, no pixel is counted and the result is 0, black.
    const QRect r = area & image.rect();
    // right() and bottom() are the last pixels inside a QRect, hence <=. The alpha byte is masked
    // off so that pixels are counted by colour alone.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    QRgb most = 0;
    // Starting at -1 lets the first colour in whatever its count. On a tie the colour met first
    // stays, and the order of a QHash is not fixed.
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            most = it.key();
        }
    return most;
}

// Pixels of the area that stand out from background by at least ratio.
int ReadablePixels(const QImage& image, const QRect& area, QRgb background, double ratio)
{
    int count = 0;
    const QRect r = area & image.rect();
    // The background may come without an alpha byte while pixel() delivers one, so this relies on
    // ContrastRatio ignoring it. At a ratio of 4.5, EEEEEE on 353535 counts with about 10.6, while
    // 808080 on it does not with about 3.1.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (ContrastRatio(image.pixel(x, y), background) >= ratio)
                ++count;
    return count;
}

} // namespace

class TestPalette : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;

    // A window under the palette, shown, with a program loaded and its
    // second line selected.
    std::unique_ptr<TK7MemLoaderFm> WindowWithProgram()
    {
        auto window = std::make_unique<TK7MemLoaderFm>();
        Program(*window)->LoadBinary(WriteTestFile(Dir.path(), QStringLiteral("p.sk7"), ProgramImage(200)));
        window->show();
        // QVERIFY returns without a value and cannot stand in a function that returns one. The
        // null pointer hands the failure to the caller, which checks it.
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        Find<TDataDump>(*window, "DumpView")->SelectRow(1);
        return window;
    }

    // Each column of dump line i (address, data, characters) shows text that
    // reads on the line's own background.
    static void CheckLineReads(TDataDump* dump, const QImage& picture, int line)
    {
        const int y = line * dump->LineHeight;
        // With a CharWidth of 8, aw is 60: the address takes x 1 to 60 and the data 61 to charX -
        // 1. Column 0 and column charX lie outside the three areas, so nothing drawn there counts
        // as text.
        const int aw = 7 * dump->CharWidth + 4;
        const int charX = dump->CharColumnX();
        const QRect full(1, y, picture.width() - 1, dump->LineHeight);
        // Taken from the whole line, so a column painted on a ground of its own is still held
        // against the line's colour.
        const QRgb background = Background(picture, full);
        const QList<std::pair<const char*, QRect>> columns{
            {"address", QRect(1, y, aw, dump->LineHeight)},
            {"data", QRect(1 + aw, y, charX - 1 - aw, dump->LineHeight)},
            {"characters", QRect(charX + 1, y, picture.width() - charX - 1, dump->LineHeight)}};
        for (const auto& [name, area] : columns) {
            const int readable = ReadablePixels(picture, area, background, MinTextContrast);
            // A failure here leaves only this helper: the test is marked failed, but the calling
            // slot goes on with its next statement.
            QVERIFY2(readable >= 20, qPrintable(QStringLiteral("line %1, %2 column: %3 pixels read at 4.5:1 on %4")
                                                     .arg(line)
                                                     .arg(QLatin1String(name))
                                                     .arg(readable)
                                                     .arg(QColor(background).name())));
        }
    }

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one, so a
    // dark palette does not reach the next test.
    void cleanup() { QApplication::setPalette(LightPalette()); }

    void contrastRatio_data()
    {
        QTest::addColumn<uint>("a");
        QTest::addColumn<uint>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << 0x000000u << 0xFFFFFFu << 21.0;
        QTest::newRow("same colour") << 0x353535u << 0x353535u << 1.0;
        QTest::newRow("order does not matter") << 0xFFFFFFu << 0x000000u << 21.0;
        // Yellow has a relative luminance of 0.2126 + 0.7152 = 0.9278, which gives (0.9278 + 0.05)
        // / (0 + 0.05) = 19.556.
        QTest::newRow("black on yellow") << 0x000000u << 0xFFFF00u << 19.556;
        QTest::newRow("grey 777 on white, just short") << 0x777777u << 0xFFFFFFu << 4.478;
        QTest::newRow("black on dark grey 353535") << 0x000000u << 0x353535u << 1.712;
        QTest::newRow("alpha byte ignored") << 0xFF000000u << 0x00FFFFFFu << 21.0;
    }
    void contrastRatio()
    {
        QFETCH(uint, a);
        QFETCH(uint, b);
        QFETCH(double, ratio);
        // The table is rounded to three decimals, so the comparison has to leave room for the
        // digits cut off.
        QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.001, qPrintable(QString::number(ContrastRatio(a, b))));
    }

    void readableTextOn_data()
    {
        QTest::addColumn<uint>("background");
        QTest::addColumn<uint>("preferred");
        QTest::addColumn<uint>("text");
        QTest::newRow("black on yellow stays") << 0xFFFF00u << 0x000000u << 0x000000u;
        // EEEEEE on yellow has only about 1.08:1, so black takes its place. In the last row black
        // on the dark blue has about 1.3:1 and gives way to white.
        QTest::newRow("light grey on yellow turns black") << 0xFFFF00u << 0xEEEEEEu << 0x000000u;
        QTest::newRow("light grey on dark blue stays") << 0x102040u << 0xEEEEEEu << 0xEEEEEEu;
        QTest::newRow("black on dark blue turns white") << 0x102040u << 0x000000u << 0xFFFFFFu;
    }
    void readableTextOn()
    {
        QFETCH(uint, background);
        QFETCH(uint, preferred);
        QFETCH(uint, text);
        QCOMPARE(ReadableTextOn(background, preferred) & 0xFFFFFF, text);
    }

    // Every column of an ordinary and of the selected line reads at 4.5:1 or
    // better, measured from the painted pixels.
    void dumpReads_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void dumpReads()
    {
        QFETCH(QString, palette);
        QApplication::setPalette(PaletteNamed(palette));
        const auto window = WindowWithProgram();
        QVERIFY(window);
        TDataDump* dump = Find<TDataDump>(*window, "DumpView");
        QTRY_VERIFY(dump->VisibleRows >= 2);
        const QImage picture = RenderViewport(dump);
        CheckLineReads(dump, picture, 0);
        CheckLineReads(dump, picture, 1);
        // The ordinary line lies on the menu colour, the selected one on yellow.
        QCOMPARE(QColor(Background(picture, QRect(1, 0, picture.width() - 1, dump->LineHeight))),
                 QApplication::palette("QMenu").color(QPalette::Window));
        // A QColor built from a QRgb ignores the alpha byte and is opaque, so the masked value
        // from Background() can equal a palette colour.
        QCOMPARE(QColor(Background(picture, QRect(1, dump->LineHeight, picture.width() - 1, dump->LineHeight))),
                 QColor(Qt::yellow));
    }

    // Under a light palette the dump is the design's: black text on the menu
    // colour and on yellow, pixel for pixel.
    void lightPaletteUnchanged()
    {
        QApplication::setPalette(LightPalette());
        // The reference control below keeps its default black text, so the images can match only
        // if the menu text is black as well.
        QCOMPARE(QApplication::palette("QMenu").color(QPalette::WindowText), QColor(Qt::black));
        const auto window = WindowWithProgram();
        QVERIFY(window);
        TDataDump* dump = Find<TDataDump>(*window, "DumpView");
        QTRY_VERIFY(dump->VisibleRows >= 2);

        // A bare control that gets a background but no text colours serves as the reference. Font,
        // memory, size and selected row must match the window's dump, or the images would differ
        // for reasons other than colour. Declared after window, it is destroyed before the window
        // whose program it shows.
        TDataDump design;
        design.setFont(dump->font());
        design.SetColor(QApplication::palette("QMenu").color(QPalette::Window));
        design.SetMemory(Program(*window));
        design.resize(dump->size());
        design.show();
        QVERIFY(QTest::qWaitForWindowExposed(&design));
        design.SelectRow(1);
        QCOMPARE(design.viewport()->size(), dump->viewport()->size());
        QCOMPARE(design.DumpColor(TDataDump::DataColorIndex), QColor(Qt::black)); // the control's own default
        QCOMPARE(RenderViewport(dump), RenderViewport(&design));
    }

    // A palette change while the program runs recolours the dump and redraws
    // the tool pictures; going back restores the design's colours.
    void followsAPaletteChange()
    {
        QApplication::setPalette(LightPalette());
        const auto window = WindowWithProgram();
        QVERIFY(window);
        TDataDump* dump = Find<TDataDump>(*window, "DumpView");
        const QImage openLight = Find<QToolButton>(*window, "OpenBtn")->icon().pixmap(16, 16).toImage();

        QApplication::setPalette(DarkPalette());
        const QPalette dark = QApplication::palette("QMenu");
        // Waits for the change to reach the dump. The text colours are then compared without
        // waiting, so they must be in place by the time the background is.
        QTRY_COMPARE(dump->Color(), dark.color(QPalette::Window));
        for (auto column : {TDataDump::AddressColorIndex, TDataDump::DataColorIndex, TDataDump::ASCIIColorIndex})
            QCOMPARE(dump->DumpColor(column), dark.color(QPalette::WindowText));
        QCOMPARE(dump->DumpColor(TDataDump::SelColorIndex), QColor(Qt::yellow));
        QTRY_VERIFY(dump->VisibleRows >= 2);
        const QImage picture = RenderViewport(dump);
        CheckLineReads(dump, picture, 0);
        CheckLineReads(dump, picture, 1);
        QCOMPARE(MakeToolPictures(window->palette()).size(), 10);
        QVERIFY(Find<QToolButton>(*window, "RunBtn")->icon().pixmap(16, 16).toImage() != openLight);
        // Pictures made anew from the window's current palette must equal the icon on the button;
        // position 2 in the list belongs to RunBtn.
        QCOMPARE(Find<QToolButton>(*window, "RunBtn")->icon().pixmap(16, 16).toImage(),
                 MakeToolPictures(window->palette()).at(2).toImage());

        QApplication::setPalette(LightPalette());
        QTRY_COMPARE(dump->Color(), LightPalette().color(QPalette::Window));
        for (auto column : {TDataDump::AddressColorIndex, TDataDump::DataColorIndex, TDataDump::ASCIIColorIndex})
            QCOMPARE(dump->DumpColor(column), QColor(Qt::black));
    }

    // The symbol in the middle of each tool picture, enabled and disabled as
    // the window shows them, stands out from the tool bar at 4.5:1 or better.
    void toolPicturesRead_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("enabled");
        for (const char* palette : {"light", "dark"}) {
            for (const char* button : {"OpenBtn", "RunBtn", "ResetBtn", "AusBtn", "ConSetupBtn"})
                QTest::addRow("%s, %s", palette, button) << palette << button << true;
            // Plain disabled text, 808080 on 353535, has only about 3.1:1, so a picture drawn in
            // that grey would fail this row under the dark palette.
            QTest::addRow("%s, RunBtn disabled", palette) << palette << "RunBtn" << false;
        }
    }
    void toolPicturesRead()
    {
        QFETCH(QString, palette);
        QFETCH(QString, button);
        QFETCH(bool, enabled);
        QApplication::setPalette(PaletteNamed(palette));
        TK7MemLoaderFm window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* tool = window.findChild<QToolButton*>(button);
        QVERIFY(tool);
        tool->setEnabled(enabled);
        const QImage shot = window.grab(QRect(tool->mapTo(&window, QPoint(0, 0)), tool->size())).toImage();
        const QRgb background = Background(shot, shot.rect());
        // Makes sure the tool bar really took the palette before contrast is judged against it.
        // Lightness runs from 0 to 255, and 353535 has 53.
        QCOMPARE(QColor(background).lightness() < 128, palette == QLatin1String("dark"));
        // The picture's middle: its frame and outer strokes left out.
        const QRect picture(QPoint((shot.width() - 16) / 2, (shot.height() - 16) / 2), QSize(16, 16));
        // In a button 24 pixels wide the picture starts at (24 - 16) / 2 = 4 and covers 4 to 19.
        // Taking 3 off each side leaves 7 to 16, so 100 pixels in a square button, of which 8 must
        // read.
        const int readable = ReadablePixels(shot, picture.adjusted(3, 3, -3, -3), background, MinTextContrast);
        QVERIFY2(readable >= 8, qPrintable(QStringLiteral("%1 pixels read at 4.5:1 on %2")
                                                .arg(readable)
                                                .arg(QColor(background).name())));
    }
};

QTEST_MAIN(TestPalette)
#include "tst_Palette.moc"
