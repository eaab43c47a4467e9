// Scrolling the dump by keys, scroll bar, mouse and wheel: the rows it moves
// to, the address it writes back to the block, what it asks to repaint, and
// the data formats of the view menu.

#include "DumpPicture.h"
#include "TestSupport.h"

#include "WindowParts.h"
#include "dump/DataDump.h"
#include "memory/MemoryObj.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <memory>

namespace {

// Collects the regions the viewport's paint events ask for.
class TPaintRecorder : public QObject {
public:
    // Grows with each paint event until Settle takes the region and empties it.
    QRegion Painted;
    // Stays true once a paint has covered the sentinel; Settle clears it before asking for the
    // next one.
    bool SawSentinel = false;
    // Left at its default, the top left pixel (0, 0).
    QPoint Sentinel;

protected:
    // Only watches: returning false lets the event go on to the viewport, which would otherwise
    // stay unpainted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const QRegion& region = static_cast<QPaintEvent*>(event)->region();
            Painted += region;
            SawSentinel = SawSentinel || region.contains(Sentinel);
        }
        return false;
    }
};

} // namespace

// Drives a shown TDataDump over a TMemoryObj of 100 rows of 16 bytes with 10 rows in view, so 90
// is the last top row. init builds widget and block anew for each test. A test scrolls to its
// start with Start, sends its input, and checks the top row, the scroll bar and the block's
// ViewAddress. Settle then tells which region was painted, and the picture on the screen is
// compared with a full rendering.
class TestDumpScrolling : public QObject {
    Q_OBJECT
private:
    // Handed to the dump in init, and so the background expected behind lines that are not
    // selected.
    const QColor Paper{240, 240, 240};
    // The background expected across the selected line.
    const QColor Sel{255, 255, 0};
    // Row r starts at Base + r * 16, so row 5 is at 0x0850.
    static constexpr int Base = 0x0800;

    // Parent of the dump and the line edit, which are deleted with it; the raw pointers below own
    // nothing.
    std::unique_ptr<QWidget> Page;
    // The dump only points to it, so it has to outlive the page.
    std::unique_ptr<TMemoryObj> Block;
    TDataDump* Dump = nullptr;
    QLineEdit* Other = nullptr; // somewhere else for the focus to be
    TPaintRecorder Recorder;
    QTemporaryDir Dir;

    int H() const { return Dump->LineHeight; }
    int W() const { return Dump->viewport()->width(); }
    // Starts at x 1 because pixel column 0 takes no part in scrolling. Lines(7, 3) covers the rows
    // of pixels from 7 * H() up to, but not including, 10 * H().
    QRect Lines(int first, int count) const { return QRect(1, first * H(), W() - 1, count * H()); }

    // Size is in bytes. Each row of 16 is filled with one letter, A for row 0, B for row 1 and A
    // again for row 26, so neighbouring rows look different and a picture moved by the wrong
    // amount shows.
    void Load(int size)
    {
        Block->Clear();
        Block->Data.assign(size, 0);
        for (int i = 0; i < size; ++i)
            Block->Data[i] = std::uint8_t(0x41 + i / 16 % 26);
        // Data is written past the dump, so the repaint is asked for by hand; callers settle
        // before they look at the row counts.
        Dump->viewport()->update();
    }

    void SetClientLines(double lines)
    {
        // The frame takes its width at top and bottom, so it is added twice to leave the wanted
        // height to the viewport. A fraction such as 10.5 leaves a partly visible line.
        Dump->resize(720, qRound(lines * H()) + 2 * Dump->frameWidth());
    }

    // Waits until every repaint asked for so far is done and returns the
    // region those paints covered. Pixel column 0 is never scrolled, so an
    // update of its top pixel serves as the sentinel that flushes the rest.
    QRegion Settle()
    {
        const QRect sentinel(Recorder.Sentinel, QSize(1, 1));
        // Cleared before the update, or a paint from an earlier round would end the wait at once.
        Recorder.SawSentinel = false;
        Dump->viewport()->update(sentinel);
        // Runs the event loop until the sentinel is painted. QFAIL holds a bare return and cannot
        // stand in a function with a result, so qFail is called directly and the function goes on.
        if (!QTest::qWaitFor([this] { return Recorder.SawSentinel; }))
            QTest::qFail("the viewport was not repainted", __FILE__, __LINE__);
        // The sentinel's own pixel is taken out, so an empty region means that nothing else was
        // painted.
        const QRegion painted = Recorder.Painted - sentinel;
        Recorder.Painted = QRegion();
        return painted;
    }

    void Start(int top)
    {
        Dump->ScrollToRow(top);
        // Drops the paints of the way to the start row, so that the next Settle reports only what
        // the test itself caused.
        Settle();
        // A failure here leaves only Start: the test is marked as failed but its body runs on.
        QCOMPARE(Dump->TopRow, top);
    }

    void SendWheel(QWidget* target, QPoint angle)
    {
        const QPointF at(target->width() / 2, target->height() / 2);
        // The angle is in eighths of a degree, 120 for one notch, and negative y turns toward the
        // user. The pixel delta stays empty, as with a plain mouse wheel.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        // The wheel event must be taken even when there is nothing to scroll, as with an empty
        // block or none; otherwise it would go on to the parent.
        QVERIFY(wheel.isAccepted());
    }

private slots:
    void initTestCase()
    {
        // Sends standard paths to test locations, so that the user's own settings and data stay
        // untouched.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // Must come before CreateDataDump, which reads the setting once; three lines for each
        // wheel event is what the tables count on.
        QApplication::setWheelScrollLines(3);
        Page = std::make_unique<QWidget>();
        Page->resize(760, 400);
        Block = std::make_unique<TMemoryObj>(1, QStringLiteral("SK7-Userprogram"));
        Block->SetBaseAddress(Base);
        Dump = CreateDataDump(Page.get());
        Dump->SetColor(Paper);
        Dump->SetMemory(Block.get());
        Other = new QLineEdit(Page.get());
        Other->setGeometry(0, 360, 100, 24);
        SetClientLines(10);
        // Installed before the page is shown, so that the first paints are recorded and the Settle
        // below can throw them away.
        Dump->viewport()->installEventFilter(&Recorder);
        Load(100 * 16);
        Page->show();
        // Settle depends on real paint events, which come only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(Page.get()));
        Settle();
        // The tables below are worked out for 10 rows in view out of 100, so a layout that gives
        // other numbers stops the test here.
        QCOMPARE(Dump->VisibleRows, 10);
        QCOMPARE(Dump->TotalRows, 100);
    }

    void cleanup()
    {
        // The page goes first, because its dump still points to the block.
        Page.reset();
        Block.reset();
        // The setting belongs to the whole application and wheel() changes it.
        QApplication::setWheelScrollLines(3);
    }

    void keys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("top");
        QTest::newRow("Page Down") << 0 << int(Qt::Key_PageDown) << 0 << 10;
        // 85 + 10 = 95 lies beyond the last top row, 100 - 10 = 90, and is clamped to it.
        QTest::newRow("Page Down near the end") << 85 << int(Qt::Key_PageDown) << 0 << 90;
        QTest::newRow("Page Up") << 30 << int(Qt::Key_PageUp) << 0 << 20;
        QTest::newRow("Page Up near the top") << 5 << int(Qt::Key_PageUp) << 0 << 0;
        QTest::newRow("End") << 0 << int(Qt::Key_End) << 0 << 90;
        QTest::newRow("Home") << 50 << int(Qt::Key_Home) << 0 << 0;
        QTest::newRow("Down") << 0 << int(Qt::Key_Down) << 0 << 1;
        QTest::newRow("Up") << 5 << int(Qt::Key_Up) << 0 << 4;
        QTest::newRow("Down on the last page") << 90 << int(Qt::Key_Down) << 0 << 90;
        QTest::newRow("Up at the top") << 0 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("End on the last page") << 90 << int(Qt::Key_End) << 0 << 90;
        QTest::newRow("Left does nothing") << 5 << int(Qt::Key_Left) << 0 << 5;
        QTest::newRow("Right does nothing") << 5 << int(Qt::Key_Right) << 0 << 5;
        QTest::newRow("Shift is ignored") << 0 << int(Qt::Key_PageDown) << int(Qt::ShiftModifier) << 10;
        QTest::newRow("Ctrl is ignored") << 50 << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0;
    }
    void keys()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, top);
        Start(start);
        // Inside the start line, so a write of the top line's address shows.
        Block->ViewAddress = Base + start * 16 + 3;
        // Made after Start, so the move to the start row is not counted.
        QSignalSpy barMoves(Dump->verticalScrollBar(), &QScrollBar::valueChanged);
        QTest::keyClick(Dump, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Dump->TopRow, top);
        QCOMPARE(Dump->verticalScrollBar()->value(), top);
        const QRegion painted = Settle();
        if (top == start) {
            // A key that moves nothing leaves the address inside the line alone. From row 85 it
            // would stay 0x0D53, while Page Down to row 90 writes the line start 0x0DA0.
            QCOMPARE(Block->ViewAddress, Base + start * 16 + 3);
            QCOMPARE(barMoves.count(), 0);
            QVERIFY(painted.isEmpty());
        } else {
            QCOMPARE(Block->ViewAddress, Base + top * 16);
            // One key press gives one change of the bar, without steps in between or an echo from
            // the dump.
            QCOMPARE(barMoves.count(), 1);
        }
    }

    void scrollBar_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("action"); // -1: the thumb dragged to position
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("top");
        QTest::newRow("line down") << 0 << int(QAbstractSlider::SliderSingleStepAdd) << 0 << 1;
        QTest::newRow("line up") << 5 << int(QAbstractSlider::SliderSingleStepSub) << 0 << 4;
        QTest::newRow("line up at the top") << 0 << int(QAbstractSlider::SliderSingleStepSub) << 0 << 0;
        // The bar's page is one line shorter than the view, 9 rows against the 10 of the Page Down
        // key, so the last line stays in view as the first.
        QTest::newRow("page down keeps a line") << 0 << int(QAbstractSlider::SliderPageStepAdd) << 0 << 9;
        QTest::newRow("page up keeps a line") << 20 << int(QAbstractSlider::SliderPageStepSub) << 0 << 11;
        QTest::newRow("page up near the top") << 3 << int(QAbstractSlider::SliderPageStepSub) << 0 << 0;
        QTest::newRow("page down near the end") << 85 << int(QAbstractSlider::SliderPageStepAdd) << 0 << 90;
        // The bar's jumps to its ends are refused: the top row stays at 50, unlike with the Home
        // and End keys.
        QTest::newRow("to the top does nothing") << 50 << int(QAbstractSlider::SliderToMinimum) << 0 << 50;
        QTest::newRow("to the bottom does nothing") << 50 << int(QAbstractSlider::SliderToMaximum) << 0 << 50;
        QTest::newRow("thumb") << 0 << -1 << 42 << 42;
        QTest::newRow("thumb back") << 60 << -1 << 7 << 7;
    }
    void scrollBar()
    {
        QFETCH(int, start);
        QFETCH(int, action);
        QFETCH(int, position);
        QFETCH(int, top);
        Start(start);
        const int viewAddress = Block->ViewAddress;
        QScrollBar* bar = Dump->verticalScrollBar();
        // The slider actions are not negative, so -1 is free to mean a drag. Setting the slider
        // position moves the bar the way a dragged thumb does.
        if (action < 0)
            bar->setSliderPosition(position);
        else
            bar->triggerAction(QAbstractSlider::SliderAction(action));
        QCOMPARE(Dump->TopRow, top);
        QCOMPARE(bar->value(), top);
        // triggerAction moves the slider position before the dump hears of the action, so a
        // refused or clamped step must also bring that position back.
        QCOMPARE(bar->sliderPosition(), top);
        QCOMPARE(Block->ViewAddress, top == start ? viewAddress : Base + top * 16);
    }

    // A click into the bar's groove below the thumb, as a user pages down.
    void clickOnTheBarBelowTheThumb()
    {
        QScrollBar* bar = Dump->verticalScrollBar();
        QVERIFY(bar->isVisible());
        // Takes the arrow button at the bottom to be as high as the bar is wide and clicks 3
        // pixels above it. With the top row at 0 the thumb is far away at the upper end.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - bar->width() - 3));
        QCOMPARE(Dump->TopRow, 9);
        QCOMPARE(bar->value(), 9);
    }

    // Fewer lines than a page: the picture moves and only the uncovered
    // lines are painted; a page or more repaints everything. Either way the
    // screen ends up as a full paint would draw it.
    void repaintBands_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("bandTop"); // -1: everything
        QTest::addColumn<int>("bandLines");
        QTest::newRow("three lines toward the end") << 10 << 13 << 7 << 3;
        QTest::newRow("three lines toward the start") << 13 << 10 << 0 << 3;
        QTest::newRow("one line toward the end") << 10 << 11 << 9 << 1;
        QTest::newRow("one line toward the start") << 11 << 10 << 0 << 1;
        // The largest step that still moves the picture: only row 19 is on both pages, going from
        // the last line to the first.
        QTest::newRow("nine lines") << 10 << 19 << 1 << 9;
        // No row is common to both pages, so there is nothing to move.
        QTest::newRow("a whole page") << 10 << 20 << -1 << 0;
        QTest::newRow("fifteen lines") << 10 << 25 << -1 << 0;
        QTest::newRow("fifteen lines back") << 25 << 10 << -1 << 0;
    }
    void repaintBands()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, bandTop);
        QFETCH(int, bandLines);
        // Done before Start, whose Settle then clears the paint the selection causes.
        Dump->SelectRow(from + 4); // a highlighted line moves with the picture
        Start(from);
        Dump->ScrollToRow(to);
        // For a full repaint the sentinel pixel is taken out here as well, because Settle never
        // reports it.
        const QRegion expected = bandTop < 0 ? QRegion(Dump->viewport()->rect()) - QRect(0, 0, 1, 1)
                                             : QRegion(Lines(bandTop, bandLines));
        QCOMPARE(Settle(), expected);
        // The region alone does not show that the old pixels went to the right place; comparing
        // the screen with a fresh rendering does.
        QCOMPARE(ScreenOfViewport(Dump), RenderViewport(Dump));
    }

    // Lines wider than the view scroll sideways: a sideways step moves the
    // picture and paints only the band it uncovers, pixel column 0 staying
    // the background's; line scrolls keep the sideways position; at the end
    // of the range the last character cell is in view.
    void sidewaysScrollMovesThePicture()
    {
        Dump->resize(300, Dump->height());
        QScrollBar* across = Dump->horizontalScrollBar();
        // The bar appears and takes its height from the viewport only when the layout has run, so
        // both checks wait for it.
        QTRY_VERIFY(across->isVisible());
        QTRY_COMPARE(Dump->VisibleRows, Dump->viewport()->height() / H());
        Settle();
        const int cw = Dump->CharWidth;
        const int linesBottom = Dump->VisibleRows * H();
        // The bar counts in pixels, so this is a step of three characters.
        across->setValue(3 * cw);
        // The band lies at the right edge and ends with the last whole line; the strip below holds
        // no text and is not painted.
        QCOMPARE(Settle(), QRegion(QRect(W() - 3 * cw, 0, 3 * cw, linesBottom)));
        QImage screen = ScreenOfViewport(Dump);
        QCOMPARE(screen, RenderViewport(Dump));
        for (int y = 0; y < linesBottom; ++y)
            QCOMPARE(screen.pixelColor(0, y), Paper);

        QTest::keyClick(Dump, Qt::Key_Down);
        QCOMPARE(Dump->TopRow, 1);
        QCOMPARE(across->value(), 3 * cw);
        Settle();
        QCOMPARE(ScreenOfViewport(Dump), RenderViewport(Dump));

        across->setValue(across->maximum());
        Settle();
        screen = ScreenOfViewport(Dump);
        QCOMPARE(screen, RenderViewport(Dump));
        // The sixteenth character starts 15 cells after the first, which stands 4 pixels right of
        // the column's start; the bar's value turns this into a viewport position.
        const int lastCell = Dump->CharColumnX() + 4 + 15 * cw - across->value();
        QVERIFY(lastCell + cw <= W());
        // The key press above left row 1 at the top, and Load fills that row with the letter B.
        COMPARE_CELLS(TCellReader(Dump, screen), lastCell, 0, QStringLiteral("B"), Qt::black, Paper);
    }

    // Steps that come faster than the paints still leave the right picture.
    void scrollsWithoutPaintsBetween()
    {
        // The steps below go from 10 to 11, 12, 15, 14 and 15, so the selected row ends up as the
        // top line.
        Dump->SelectRow(15);
        Start(10);
        QTest::keyClick(Dump, Qt::Key_Down);
        QTest::keyClick(Dump, Qt::Key_Down);
        SendWheel(Dump->viewport(), QPoint(0, -120));
        QTest::keyClick(Dump, Qt::Key_Up);
        Dump->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(Dump->TopRow, 15);
        Settle();
        const QImage screen = ScreenOfViewport(Dump);
        QCOMPARE(screen, RenderViewport(Dump));
        QCOMPARE(screen.pixelColor(W() - 1, H() / 2), Sel);
        // The last visible line is row 15 + 9 = 24, and 0x0800 + 24 * 16 = 0x0980.
        COMPARE_CELLS(TCellReader(Dump, screen), 1, 9, QStringLiteral("000980:"), Qt::black, Paper);
    }

    // The top line's address lives in the block: a shorter image clamps the
    // view, the longer one brings the old position back.
    void viewAddressSurvivesReload()
    {
        Dump->ScrollToRow(5);
        QCOMPARE(Block->ViewAddress, 0x0850);
        Dump->ScrollToRow(60);
        QCOMPARE(Block->ViewAddress, 0x0800 + 60 * 16);

        const auto open = [this](int lines) {
            // The block is emptied and loaded again behind the dump's back, so an update is asked
            // for and Settle waits until the dump has taken up the new size.
            Block->Clear();
            Block->LoadBinary(WriteTestFile(Dir.path(), QStringLiteral("image%1.bin").arg(lines),
                                            ProgramImage(lines * 16)));
            Dump->viewport()->update();
            Settle();
        };
        open(30);
        // 30 lines allow no top row above 20, so the view is clamped. The block still keeps 0x0BC0
        // for row 60, and that is what the longer image returns to.
        QCOMPARE(Dump->TopRow, 20);
        QCOMPARE(Block->ViewAddress, 0x0800 + 60 * 16);
        QCOMPARE(Dump->verticalScrollBar()->maximum(), 20);
        QCOMPARE(Dump->verticalScrollBar()->value(), 20);
        open(100);
        QCOMPARE(Dump->TopRow, 60);
        QCOMPARE(Dump->verticalScrollBar()->value(), 60);
    }

    void mouse_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("line"); // visible line clicked
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("top");
        QTest::newRow("left on the third line") << int(Qt::LeftButton) << false << 2 << 10 << 12 << 10;
        QTest::newRow("left double") << int(Qt::LeftButton) << true << 3 << 10 << 13 << 13;
        QTest::newRow("left double near the end") << int(Qt::LeftButton) << true << 8 << 85 << 93 << 90;
        QTest::newRow("middle") << int(Qt::MiddleButton) << false << 4 << 10 << 14 << 14;
        QTest::newRow("middle on the top line") << int(Qt::MiddleButton) << false << 0 << 10 << 10 << 10;
        // The right button takes the focus but neither selects nor scrolls; -1 stands for no
        // selected row.
        QTest::newRow("right") << int(Qt::RightButton) << false << 2 << 10 << -1 << 10;
    }
    void mouse()
    {
        QFETCH(int, button);
        QFETCH(bool, doubleClick);
        QFETCH(int, line);
        QFETCH(int, start);
        QFETCH(int, selected);
        QFETCH(int, top);
        Page->activateWindow();
        // Only the active window has a focus widget, so without the wait hasFocus would say
        // nothing about the click.
        QVERIFY(QTest::qWaitForWindowActive(Page.get()));
        // The focus is moved away first, so that the check after the click shows that the click
        // brought it.
        Other->setFocus();
        QVERIFY(!Dump->hasFocus());
        Start(start);
        const QPoint at(100, line * H() + H() / 2);
        if (doubleClick)
            QTest::mouseDClick(Dump->viewport(), Qt::MouseButton(button), {}, at);
        else
            QTest::mouseClick(Dump->viewport(), Qt::MouseButton(button), {}, at);
        QVERIFY(Dump->hasFocus());
        QCOMPARE(Dump->SelectedRow, selected);
        QCOMPARE(Dump->TopRow, top);
        Settle();
        const QImage screen = ScreenOfViewport(Dump);
        for (int i = 0; i < Dump->VisibleRows; ++i)
            QCOMPARE(screen.pixelColor(W() - 1, i * H() + H() / 2) == Sel, top + i == selected);
    }

    // A click below the last whole line selects a row no line shows.
    void clickBelowTheLastLine()
    {
        SetClientLines(10.5);
        Start(10);
        QTest::mouseClick(Dump->viewport(), Qt::LeftButton, {}, QPoint(100, 10 * H() + 2));
        QCOMPARE(Dump->SelectedRow, 20);
        Settle();
        const QImage screen = ScreenOfViewport(Dump);
        QVERIFY(!HasColour(screen, screen.rect(), Sel));
    }

    void wheel_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<bool>("overTheBar");
        QTest::addColumn<int>("top");
        QTest::newRow("a notch toward the user") << 10 << QPoint(0, -120) << false << 13;
        QTest::newRow("a notch away from the user") << 10 << QPoint(0, 120) << false << 7;
        // The size of the turn does not count: 15 units move three lines just as 120 do, and only
        // the direction is taken from the angle.
        QTest::newRow("a small turn is a whole message") << 10 << QPoint(0, -15) << false << 13;
        QTest::newRow("away at the top") << 1 << QPoint(0, 120) << false << 0;
        QTest::newRow("toward the user on the last page") << 89 << QPoint(0, -120) << false << 90;
        QTest::newRow("a horizontal wheel") << 10 << QPoint(120, 0) << false << 10;
        QTest::newRow("over the scroll bar") << 10 << QPoint(0, -120) << true << 13;
    }
    void wheel()
    {
        QFETCH(int, start);
        QFETCH(QPoint, angle);
        QFETCH(bool, overTheBar);
        QFETCH(int, top);
        Start(start);
        // The setting is read when the dump is made.
        QApplication::setWheelScrollLines(7);
        SendWheel(overTheBar ? static_cast<QWidget*>(Dump->verticalScrollBar()) : Dump->viewport(), angle);
        QCOMPARE(Dump->TopRow, top);
        QCOMPARE(Dump->verticalScrollBar()->value(), top);
    }

    void emptyBlockIgnoresEverything()
    {
        Load(0);
        Settle();
        // An address that no scroll to row 0 would write, so a stray write to the block would show
        // at the end.
        Block->ViewAddress = 0x0900;
        for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_End, Qt::Key_Home, Qt::Key_Down, Qt::Key_Up})
            QTest::keyClick(Dump, key);
        SendWheel(Dump->viewport(), QPoint(0, -120));
        SendWheel(Dump->viewport(), QPoint(0, 120));
        for (auto action : {QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderPageStepAdd,
                            QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderPageStepSub})
            Dump->verticalScrollBar()->triggerAction(action);
        QTest::mouseDClick(Dump->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(Dump->TopRow, 0);
        QCOMPARE(Block->ViewAddress, 0x0900);
        QCOMPARE(Dump->TotalRows, 0);
    }

    void noBlockIgnoresEverything()
    {
        // SetMemory is not called, so the dump has no block. The page owns the widget and deletes
        // it in cleanup.
        TDataDump* bare = CreateDataDump(Page.get());
        bare->show();
        QTest::keyClick(bare, Qt::Key_End);
        QTest::mouseClick(bare->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(bare->viewport(), Qt::MiddleButton, {}, QPoint(20, 20));
        SendWheel(bare->viewport(), QPoint(0, -120));
        bare->ScrollToRow(5);
        QCOMPARE(bare->TopRow, 0);
        // The left and the middle click both leave the selection at none, as there is no row to
        // hit.
        QCOMPARE(bare->SelectedRow, -1);
    }

    // 16 MiB, a million lines: far beyond a 16-bit scroll position.
    void sixteenMiBScrollsToTheEnd()
    {
        Block->SetBaseAddress(0);
        Load(0x1000000);
        Settle();
        // 0x1000000 bytes in rows of 16 make 0x100000 rows, and with 10 in view the last top row
        // is 1048566.
        const int last = 0x100000 - 10;
        QScrollBar* bar = Dump->verticalScrollBar();
        QCOMPARE(bar->maximum(), last);

        QTest::keyClick(Dump, Qt::Key_End);
        QCOMPARE(Dump->TopRow, last);
        QCOMPARE(bar->value(), last);
        QCOMPARE(Block->ViewAddress, last * 16);
        Settle();
        // The tenth visible line is the last row of the block, at 0x1000000 - 16.
        COMPARE_CELLS(TCellReader(Dump, ScreenOfViewport(Dump)), 1, 9, QStringLiteral("FFFFF0:"), Qt::black, Paper);
        SendWheel(Dump->viewport(), QPoint(0, -120));
        QCOMPARE(Dump->TopRow, last);

        bar->setSliderPosition(700000);
        QCOMPARE(Dump->TopRow, 700000);
        Settle();
        QTest::keyClick(Dump, Qt::Key_Up);
        QCOMPARE(Dump->TopRow, 699999);
        // Even this far down a single step moves the picture and paints only the uncovered top
        // line.
        QCOMPARE(Settle(), QRegion(Lines(0, 1)));
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // The bar's page step is 9 rows: 699999 + 9 = 700008.
        QCOMPARE(Dump->TopRow, 700008);
        Settle();
        QCOMPARE(ScreenOfViewport(Dump), RenderViewport(Dump));
        QTest::keyClick(Dump, Qt::Key_Home);
        QCOMPARE(Dump->TopRow, 0);
    }

    // One line in every format and width; the character column follows the
    // data text, and selection and separator keep working.
    void viewModes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("data"); // without its trailing space
        QTest::newRow("hexadecimal 8 bit") << int(dfHexadecimal) << int(dw8Bit)
                                           << "4F 12 FF 00 41 0A 80 7E 30 31 32 33 34 35 36 37";
        QTest::newRow("hexadecimal 16 bit") << int(dfHexadecimal) << int(dw16Bit)
                                            << "124F 00FF 0A41 7E80 3130 3332 3534 3736";
        QTest::newRow("decimal 8 bit") << int(dfDecimal) << int(dw8Bit)
                                       << " 79  18 255   0  65  10 128 126  48  49  50  51  52  53  54  55";
        QTest::newRow("decimal 16 bit") << int(dfDecimal) << int(dw16Bit)
                                        << " 4687   255  2625 32384 12592 13106 13620 14134";
        QTest::newRow("ASCII 8 bit") << int(dfASCII) << int(dw8Bit) << QString::fromUtf8("O.ÿ.A.€~01234567");
        QTest::newRow("ASCII 16 bit") << int(dfASCII) << int(dw16Bit) << QString::fromUtf8("O. ÿ. A. €~ 01 23 45 67");
    }
    void viewModes()
    {
        QFETCH(int, format);
        QFETCH(int, width);
        QFETCH(QString, data);
        // The literal is split after \x7E, since the digits that follow would otherwise be read as
        // part of the escape. The length is given because the data holds a zero byte.
        const QByteArray line("\x4F\x12\xFF\x00\x41\x0A\x80\x7E" "01234567", 16);
        Block->Clear();
        Block->Data.assign(line.begin(), line.end());
        // The second row holds the same bytes, so the same text can be checked once selected and
        // once on the plain background.
        Block->Data.insert(Block->Data.end(), line.begin(), line.end());
        Dump->SetDataFormat(TDumpFormat(format));
        Dump->SetWordWidth(TDumpWordWidth(width));
        Dump->SelectRow(0);
        const QImage image = RenderViewport(Dump);
        const int cw = Dump->CharWidth;
        // The address column is six digits and a colon wide, plus a gap of 4 pixels.
        const int aw = 7 * cw + 4;
        // The text in the table lacks its closing space, so one cell is added: 47 + 1 = 48 cells
        // for hexadecimal 8 bit, 39 + 1 = 40 for 16 bit.
        const int charX = aw + (int(data.size()) + 1) * cw;
        QCOMPARE(Dump->CharColumnX(), charX);
        TCellReader reader(Dump, image);
        COMPARE_CELLS(reader, 1, 0, QStringLiteral("000800:"), Qt::black, Sel);
        COMPARE_CELLS(reader, 1 + aw, 0, data, Qt::black, Sel);
        COMPARE_CELLS(reader, 1 + aw, 1, data, Qt::black, Paper);
        // The character column shows the bytes in the same way whatever format the data column
        // has.
        COMPARE_CELLS(reader, charX + 4, 0, QString::fromUtf8("O.ÿ.A.€~01234567"), Qt::black, Sel);
        COMPARE_CELLS(reader, 1, 1, QStringLiteral("000810:"), Qt::black, Paper);
        for (int y = 0; y < 2 * Dump->LineHeight; ++y)
            QCOMPARE(image.pixelColor(charX, y), QColor(Qt::black));
    }

    // The view menu chooses the dump's format and width; its check marks
    // follow; the program starts in hexadecimal, 8 bit.
    void ansichtMnu()
    {
        TK7MemLoaderFm window;
        TDataDump* dump = Find<TDataDump>(window, "DumpView");
        // The actions are found by their object names, so renaming one in the window breaks this
        // test.
        QVERIFY(Find<QAction>(window, "HexadezimalMnu")->isChecked());
        QVERIFY(Find<QAction>(window, "N8BitbreitMnu")->isChecked());
        QCOMPARE(dump->DataFormat(), dfHexadecimal);
        QCOMPARE(dump->WordWidth(), dw8Bit);

        Find<QAction>(window, "DezimalMnu")->trigger();
        Find<QAction>(window, "N16BitbreitMnu")->trigger();
        QVERIFY(Find<QAction>(window, "DezimalMnu")->isChecked());
        QVERIFY(!Find<QAction>(window, "HexadezimalMnu")->isChecked());
        QVERIFY(Find<QAction>(window, "N16BitbreitMnu")->isChecked());
        QVERIFY(!Find<QAction>(window, "N8BitbreitMnu")->isChecked());
        QCOMPARE(dump->DataFormat(), dfDecimal);
        QCOMPARE(dump->WordWidth(), dw16Bit);

        Program(window)->Data = {0x4F, 0x12, 0xFF, 0xFF};
        Program(window)->Changed = true;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The four bytes are two words with the low byte first: 0x124F is 4687 and 0xFFFF is
        // 65535. The text starts after the address column of seven cells and 4 pixels.
        COMPARE_CELLS(TCellReader(dump, RenderViewport(dump)), 1 + 7 * dump->CharWidth + 4, 0,
                      QStringLiteral(" 4687 65535"), Qt::black, dump->Color());

        // A right click on the dump brings the menu up.
        const QPoint at(40, 10);
        // Built and sent by hand, so that the test does not depend on the platform turning a right
        // click into a menu request.
        QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, at, dump->viewport()->mapToGlobal(at));
        QApplication::sendEvent(dump->viewport(), &menuRequest);
        QTRY_VERIFY(Find<QMenu>(window, "AnsichtMnu")->isVisible());
        // Closed again, so that the popup does not hold on to the input during the rest of the
        // test.
        Find<QMenu>(window, "AnsichtMnu")->close();

        Find<QAction>(window, "ASCIIMnu")->trigger();
        QCOMPARE(dump->DataFormat(), dfASCII);
        Find<QAction>(window, "HexadezimalMnu")->trigger();
        Find<QAction>(window, "N8BitbreitMnu")->trigger();
        QCOMPARE(dump->DataFormat(), dfHexadecimal);
        QCOMPARE(dump->WordWidth(), dw8Bit);
        QVERIFY(Find<QAction>(window, "HexadezimalMnu")->isChecked());
        // The three formats exclude each other: choosing one takes the check mark from the one
        // before.
        QVERIFY(!Find<QAction>(window, "ASCIIMnu")->isChecked());
    }
};

// Widgets, focus and paint events need an application object, which this macro creates.
QTEST_MAIN(TestDumpScrolling)
#include "tst_DumpScrolling.moc"
