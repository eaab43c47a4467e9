#include "dump/DataDump.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cstdlib>

TDataDump::TDataDump(QWidget* parent)
    : QAbstractScrollArea(parent)
    , WheelLines(QApplication::wheelScrollLines())
{
    LineText.fill(' ');
    LineText.back() = '\0';
    for (int i = 0; i < 4; ++i)
        DumpPens[i] = QPen(DumpColors[i]);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lines wider than the view scroll sideways; columns are never cut.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every pixel of the viewport is painted by paintEvent, so a band exposed
    // by a scroll is repainted without erasing, and Qt may move the rest.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    resize(300, 200);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &TDataDump::ScrollBarAction);
    // The wheel over the bar scrolls as over the lines.
    verticalScrollBar()->installEventFilter(this);
    // A right-click on the bar is one on the dump: the page's menu, not the
    // bar's own scrolling menu.
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    // The font is measured when it is set, or at the polish before the first
    // show for a dump that keeps the font it inherits: measuring the
    // inherited one here would load a font engine that the font given right
    // after makes useless.
}

bool TDataDump::event(QEvent* event)
{
    if (event->type() == QEvent::Polish && LineHeight == 0)
        FollowFont();
    return QAbstractScrollArea::event(event);
}

void TDataDump::SetMemory(TMemoryObj* block)
{
    Memory = block;
    SelectedRow = -1;
    viewport()->update();
}

void TDataDump::SetColor(const QColor& color)
{
    SetAndRepaint(BackColor, color);
}

void TDataDump::SetShowCharacters(bool on)
{
    SetAndRepaint(FShowCharacters, on);
    UpdateScrollBar();
}

void TDataDump::SetShowAddress(bool on)
{
    SetAndRepaint(FShowAddress, on);
    UpdateScrollBar();
}

void TDataDump::SetBorder(TBorderStyle border)
{
    if (border == FBorder)
        return;
    FBorder = border;
    setFrameStyle(border == bsSingle ? QFrame::Box | QFrame::Plain : QFrame::Panel | QFrame::Sunken);
    RecalcMetrics();
    UpdateScrollBar();
}

void TDataDump::SetDumpColor(TColorIndex index, const QColor& color)
{
    if (DumpColors[index] == color)
        return;
    DumpColors[index] = color;
    DumpPens[index] = QPen(color);
    viewport()->update();
}

void TDataDump::SetSelTextColor(const QColor& color)
{
    if (FSelTextColor == color)
        return;
    FSelTextColor = color;
    SelTextPen = QPen(color);
    viewport()->update();
}

void TDataDump::SetDataFormat(TDumpFormat format)
{
    SetAndRepaint(FDataFormat, format);
    UpdateScrollBar();
}

void TDataDump::SetWordWidth(TDumpWordWidth width)
{
    SetAndRepaint(FWordWidth, width);
    UpdateScrollBar();
}

void TDataDump::MeasureFont()
{
    // Full hinting gives whole-pixel advances where the platform allows, so
    // text measured by the font agrees with the cell grid.
    DrawFont = font();
    DrawFont.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics metrics(DrawFont);
    LineHeight = metrics.height();
    CharWidth = metrics.horizontalAdvance(QLatin1Char('D'));
    FontAscent = metrics.ascent();
    for (int i = 0; i < DumpLineTextSize; ++i)
        CellPositions[i] = QPointF(i * CharWidth, 0);
    // The glyph table waits for the first line drawn: a dump is given its
    // font right after it is made, and a new one shows no lines.
    GlyphsStale = true;
}

void TDataDump::BuildGlyphTable()
{
    CellFont = QRawFont::fromFont(DrawFont);
    LineRun.setRawFont(CellFont);
    const auto glyphOf = [this](char16_t c) {
        const QChar ch(c);
        quint32 glyph = 0;
        int count = 1;
        if (c == 0 || !CellFont.glyphIndexesForChars(&ch, 1, &glyph, &count) || count != 1)
            return quint32(0);
        return glyph;
    };
    for (int b = 0; b < 256; ++b)
        CellGlyphs[b] = glyphOf(Cp1252ToUnicode(static_cast<std::uint8_t>(b)));
    GlyphsStale = false;
}

void TDataDump::RecalcMetrics()
{
    if (LineHeight < 1 || !Memory)
        return;
    VisibleRows = viewport()->height() / LineHeight;
    const int size = Memory->Size();
    TotalRows = size / BytesPerRow + (size % BytesPerRow != 0 ? 1 : 0);
    if (TotalRows < VisibleRows)
        VisibleRows = TotalRows;
    // 64 bits: a view address far from the base must not overflow.
    const qint64 top = (qint64(Memory->ViewAddress) - Memory->BaseAddress) / BytesPerRow;
    TopRow = int(std::clamp<qint64>(top, 0, TotalRows - VisibleRows));
}

void TDataDump::UpdateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, TotalRows - VisibleRows);
    bar->setValue(TopRow);
    // Sideways in pixels, a character cell a step.
    QScrollBar* across = horizontalScrollBar();
    const int shown = viewport()->width();
    across->setRange(0, std::max(0, LinesWidth() - shown));
    across->setPageStep(shown);
    across->setSingleStep(std::max(1, CharWidth));
}

void TDataDump::scrollContentsBy(int dx, int)
{
    // The vertical bar follows TopRow; ScrollToRow moves the picture. A move
    // sideways shifts the lines, pixel column 0 stays the background's.
    if (dx != 0)
        viewport()->scroll(dx, 0, QRect(1, 0, viewport()->width() - 1, VisibleRows * LineHeight));
}

void TDataDump::ScrollToRow(int row)
{
    if (row >= TotalRows - VisibleRows)
        row = TotalRows - VisibleRows;
    if (row < 0)
        row = 0;
    if (row == TopRow || !Memory)
        return;
    const int delta = TopRow - row;
    const int dy = delta * LineHeight;
    TopRow = row;
    Memory->ViewAddress = Memory->BaseAddress + row * BytesPerRow;
    verticalScrollBar()->setValue(TopRow);

    const int k = std::abs(delta);
    if (k >= VisibleRows) {
        viewport()->update();
        return;
    }
    // Move the lines that stay and repaint only the k lines the move uncovers.
    // Qt's scroll keeps the pixels inside its rectangle, so it spans all lines.
    const int w = viewport()->width() - 1;
    const int h = LineHeight;
    const int v = VisibleRows;
    viewport()->scroll(0, dy, QRect(1, 0, w, v * h));
    if (delta < 0)
        viewport()->update(QRect(1, (v - k) * h, w, k * h));
    else
        viewport()->update(QRect(1, 0, w, k * h));
}

void TDataDump::SelectRow(int row)
{
    if (row == SelectedRow)
        return;
    SelectedRow = row;
    viewport()->update();
}

void TDataDump::ScrollBarAction(int action)
{
    QScrollBar* bar = verticalScrollBar();
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        ScrollToRow(TopRow - 1);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        ScrollToRow(TopRow + 1);
        break;
    case QAbstractSlider::SliderPageStepSub:
        ScrollToRow(TopRow - (VisibleRows - 1));
        break;
    case QAbstractSlider::SliderPageStepAdd:
        ScrollToRow(TopRow + (VisibleRows - 1));
        break;
    case QAbstractSlider::SliderMove:
        ScrollToRow(bar->sliderPosition());
        break;
    default: // to the top or the bottom: the dump does not follow these
        break;
    }
    // The bar moves with TopRow only, not by its own idea of the action.
    bar->setSliderPosition(TopRow);
}

void TDataDump::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
        ScrollToRow(TopRow - VisibleRows);
        break;
    case Qt::Key_PageDown:
        ScrollToRow(TopRow + VisibleRows);
        break;
    case Qt::Key_End:
        ScrollToRow(TotalRows - 1);
        break;
    case Qt::Key_Home:
        ScrollToRow(0);
        break;
    case Qt::Key_Up:
        ScrollToRow(TopRow - 1);
        break;
    case Qt::Key_Down:
        ScrollToRow(TopRow + 1);
        break;
    default:
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TDataDump::MouseDown(Qt::MouseButton button, int y, bool doubleClick)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (!Memory || LineHeight < 1)
        return;
    const bool left = button == Qt::LeftButton;
    if (!left && button != Qt::MiddleButton)
        return;
    SelectRow(y / LineHeight + TopRow);
    if (!left || doubleClick)
        ScrollToRow(SelectedRow);
}

void TDataDump::mousePressEvent(QMouseEvent* event)
{
    MouseDown(event->button(), event->position().toPoint().y(), false);
    event->accept();
}

void TDataDump::mouseDoubleClickEvent(QMouseEvent* event)
{
    MouseDown(event->button(), event->position().toPoint().y(), true);
    event->accept();
}

void TDataDump::Wheel(QWheelEvent* event)
{
    event->accept();
    // A turn of a horizontal wheel, or a scroll phase without movement, is
    // not a turn of the vertical wheel.
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    const qint64 target = qint64(TopRow) + (delta < 0 ? WheelLines : -qint64(WheelLines));
    ScrollToRow(int(std::clamp<qint64>(target, INT_MIN, INT_MAX)));
}

void TDataDump::wheelEvent(QWheelEvent* event)
{
    Wheel(event);
}

bool TDataDump::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
        Wheel(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

int TDataDump::AddressCellWidth() const
{
    return FShowAddress ? DumpAddressChars * CharWidth + 4 : 0;
}

int TDataDump::RowByteCount(int row) const
{
    const int first = row * BytesPerRow;
    const int last = std::min(first + BytesPerRow - 1, Memory->Size() - 1);
    return last - first + 1;
}

int TDataDump::LinesWidth() const
{
    if (!Memory || VisibleRows <= 0)
        return 0;
    const int charX = CharColumnX();
    // The character text (the bytes and a space) starts 4 pixels after the separator.
    return FShowCharacters ? charX + 4 + (RowByteCount(TopRow) + 1) * CharWidth : charX + 1;
}

int TDataDump::CharColumnX() const
{
    const int aw = AddressCellWidth();
    if (!Memory || VisibleRows <= 0)
        return aw;
    // The character column stands right after the top line's data text.
    return aw + DataTextLength(RowByteCount(TopRow), FDataFormat, FWordWidth) * CharWidth;
}

void TDataDump::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    RecalcMetrics();
    UpdateScrollBar();
    viewport()->update();
}

void TDataDump::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FollowFont();
}

void TDataDump::FollowFont()
{
    MeasureFont();
    RecalcMetrics();
    UpdateScrollBar();
    viewport()->update();
}

void TDataDump::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    if (!Memory) {
        painter.fillRect(dirty, BackColor);
        return;
    }
    if (Memory->Changed) {
        RecalcMetrics();
        UpdateScrollBar();
    }
    const int width = viewport()->width();
    const int height = viewport()->height();
    const int linesBottom = VisibleRows * LineHeight;
    // Pixel column 0 and the space below the last whole line show the background.
    painter.fillRect(QRect(0, 0, 1, height) & dirty, BackColor);
    painter.fillRect(QRect(0, linesBottom, width, height - linesBottom) & dirty, BackColor);
    if (VisibleRows <= 0 || dirty.top() >= linesBottom)
        return;

    // The lines are laid out from x = 0 and drawn shifted by the sideways
    // scroll, right of pixel column 0.
    const int left = horizontalScrollBar()->value();
    painter.setClipRect(QRect(1, 0, width - 1, linesBottom), Qt::IntersectClip);
    painter.translate(-left, 0);

    // Only the lines the paint asks for: a scroll repaints just its band.
    const int charX = CharColumnX();
    const QRegion& region = event->region();
    const int firstLine = std::max(0, dirty.top() / LineHeight);
    const int lastLine = std::min(VisibleRows - 1, dirty.bottom() / LineHeight);
    for (int i = firstLine; i <= lastLine; ++i)
        if (region.intersects(QRect(0, i * LineHeight, width, LineHeight)))
            PaintLine(painter, i, charX, left + width);

    if (FShowCharacters) {
        painter.setPen(DumpPens[ASCIIColorIndex]);
        painter.drawLine(charX, 0, charX, linesBottom - 1);
    }
}

void TDataDump::DrawCells(QPainter& painter, int x, int baseline, int length)
{
    if (GlyphsStale)
        BuildGlyphTable();
    for (int i = 0; i < length; ++i)
        LineGlyphs[i] = CellGlyphs[static_cast<unsigned char>(LineText[i])];
    LineRun.setRawData(LineGlyphs.data(), CellPositions.data(), length);
    painter.drawGlyphRun(QPointF(x, baseline), LineRun);
}

const QPen& TDataDump::TextPen(TColorIndex column, bool selected) const
{
    return selected && FSelTextColor.isValid() ? SelTextPen : DumpPens[column];
}

void TDataDump::PaintLine(QPainter& painter, int i, int charX, int width)
{
    const int row = TopRow + i;
    const int y = i * LineHeight;
    const int count = RowByteCount(row);
    if (count <= 0) {
        // Only a block changed behind the dump's back gets here.
        painter.fillRect(QRect(1, y, width - 1, LineHeight), BackColor);
        return;
    }
    const bool selected = row == SelectedRow;
    const QColor& lineColor = selected ? DumpColors[SelColorIndex] : BackColor;
    const int baseline = y + FontAscent;
    const int first = row * BytesPerRow;
    const std::uint8_t* bytes = Memory->Data.data() + first;

    int left = 1;
    if (FShowAddress) {
        const int aw = AddressCellWidth();
        painter.fillRect(QRect(1, y, aw, LineHeight), lineColor);
        FormatAddressText(Memory->BaseAddress + first, LineText.data());
        painter.setPen(TextPen(AddressColorIndex, selected));
        DrawCells(painter, 1, baseline, DumpAddressChars);
        left = 1 + aw;
    }

    LineLength = FormatDataText(bytes, count, FDataFormat, FWordWidth, LineText.data());
    const int dataRight = left + LineLength * CharWidth;
    painter.fillRect(QRect(left, y, dataRight - left, LineHeight), lineColor);
    painter.setPen(TextPen(DataColorIndex, selected));
    DrawCells(painter, left, baseline, LineLength);

    // Between the data cells and the character column the background shows.
    const int restRight = FShowCharacters ? charX : width;
    if (restRight > dataRight)
        painter.fillRect(QRect(dataRight, y, restRight - dataRight, LineHeight), BackColor);

    if (FShowCharacters) {
        painter.fillRect(QRect(charX, y, width - charX, LineHeight), lineColor);
        LineLength = FormatCharText(bytes, count, LineText.data());
        painter.setPen(TextPen(ASCIIColorIndex, selected));
        DrawCells(painter, charX + 4, baseline, LineLength);
    }
}

TDataDump* CreateDataDump(QWidget* page)
{
    auto* dump = new TDataDump(page);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(9);
    font.setBold(true);
    dump->setFont(font);
    dump->SetShowCharacters(true);
    if (page->layout())
        page->layout()->addWidget(dump);
    dump->setFocusPolicy(Qt::StrongFocus);
    return dump;
}
