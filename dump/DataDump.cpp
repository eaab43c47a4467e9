#include "dump/DataDump.h"

#include <QEvent>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

TDataDump::TDataDump(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    LineText.fill(QLatin1Char(' '));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every pixel of the viewport is painted by paintEvent, so an update of a
    // band after a scroll need not erase it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    resize(300, 200);
    MeasureFont();
}

void TDataDump::SetMemory(TMemoryObj* block)
{
    Memory = block;
    SelectedRow = -1;
    viewport()->update();
}

void TDataDump::SetColor(const QColor& color)
{
    if (color == BackColor)
        return;
    BackColor = color;
    viewport()->update();
}

void TDataDump::SetShowCharacters(bool on)
{
    if (on == FShowCharacters)
        return;
    FShowCharacters = on;
    viewport()->update();
}

void TDataDump::SetShowAddress(bool on)
{
    if (on == FShowAddress)
        return;
    FShowAddress = on;
    viewport()->update();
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
    viewport()->update();
}

void TDataDump::MeasureFont()
{
    const QFontMetrics metrics(font());
    LineHeight = metrics.height();
    CharWidth = metrics.horizontalAdvance(QLatin1Char('D'));
    FontAscent = metrics.ascent();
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
    TopRow = (Memory->ViewAddress - Memory->BaseAddress) / BytesPerRow;
    if (TopRow >= TotalRows - VisibleRows)
        TopRow = TotalRows - VisibleRows;
    if (TopRow < 0)
        TopRow = 0;
}

void TDataDump::UpdateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, TotalRows - VisibleRows);
    bar->setValue(TopRow);
}

void TDataDump::scrollContentsBy(int, int)
{
    // The bar follows TopRow; moving the picture is the scrolling code's job.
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

int TDataDump::CharColumnX() const
{
    const int aw = AddressCellWidth();
    if (!Memory || VisibleRows <= 0)
        return aw;
    // The character column stands right after the top line's hex text.
    return aw + 3 * RowByteCount(TopRow) * CharWidth;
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
    if (event->type() == QEvent::FontChange) {
        MeasureFont();
        RecalcMetrics();
        UpdateScrollBar();
        viewport()->update();
    }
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
    const int linesBottom = VisibleRows * LineHeight;
    // Pixel column 0 and the space below the last whole line show the background.
    painter.fillRect(QRect(0, 0, 1, viewport()->height()) & dirty, BackColor);
    painter.fillRect(QRect(0, linesBottom, width, viewport()->height() - linesBottom) & dirty,
                     BackColor);
    if (VisibleRows <= 0 || dirty.top() >= linesBottom)
        return;

    const int charX = CharColumnX();
    painter.setFont(font());
    const int firstLine = std::max(0, dirty.top() / LineHeight);
    const int lastLine = std::min(VisibleRows - 1, dirty.bottom() / LineHeight);
    for (int i = firstLine; i <= lastLine; ++i)
        PaintLine(painter, i, charX);

    if (FShowCharacters) {
        painter.setPen(DumpColors[ASCIIColorIndex]);
        painter.drawLine(charX, 0, charX, linesBottom - 1);
    }
}

void TDataDump::PaintLine(QPainter& painter, int i, int charX)
{
    const int row = TopRow + i;
    const int y = i * LineHeight;
    const int width = viewport()->width();
    const QColor lineColor = row == SelectedRow ? DumpColors[SelColorIndex] : BackColor;
    const int baseline = y + FontAscent;
    const int first = row * BytesPerRow;
    const int count = RowByteCount(row);
    const std::uint8_t* bytes = Memory->Data.data() + first;

    int left = 1;
    if (FShowAddress) {
        const int aw = AddressCellWidth();
        painter.fillRect(QRect(1, y, aw, LineHeight), lineColor);
        FormatAddressText(Memory->BaseAddress + first, LineText.data());
        painter.setPen(DumpColors[AddressColorIndex]);
        painter.drawText(QPoint(1, baseline), QString::fromRawData(LineText.data(), DumpAddressChars));
        left = 1 + aw;
    }

    LineLength = FormatHexText(bytes, count, LineText.data());
    const int hexRight = left + LineLength * CharWidth;
    painter.fillRect(QRect(left, y, hexRight - left, LineHeight), lineColor);
    painter.setPen(DumpColors[DataColorIndex]);
    painter.drawText(QPoint(left, baseline), QString::fromRawData(LineText.data(), LineLength));

    const int restLeft = FShowCharacters ? std::min(hexRight, charX) : hexRight;
    const int restRight = FShowCharacters ? charX : width;
    if (restRight > restLeft)
        painter.fillRect(QRect(restLeft, y, restRight - restLeft, LineHeight), BackColor);

    if (FShowCharacters) {
        painter.fillRect(QRect(charX, y, width - charX, LineHeight), lineColor);
        LineLength = FormatCharText(bytes, count, LineText.data());
        painter.setPen(DumpColors[ASCIIColorIndex]);
        painter.drawText(QPoint(charX + 4, baseline), QString::fromRawData(LineText.data(), LineLength));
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
