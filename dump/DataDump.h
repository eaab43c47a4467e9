#pragma once

#include "dump/DumpLine.h"
#include "memory/MemoryObj.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QPen>
#include <QRawFont>
#include <array>

// A dump of one memory block: per line the device address, 16 bytes (as hex
// pairs unless another format is chosen), a thin separator and the same bytes
// as characters. The block is not owned; the scroll position lives in its
// ViewAddress. Text is drawn in cells of CharWidth pixels, glyph by glyph, so
// the columns and the separator line up whatever advance the font reports.
class TDataDump : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum TBorderStyle { bsNone, bsSingle };
    enum TColorIndex { AddressColorIndex, DataColorIndex, ASCIIColorIndex, SelColorIndex };

    explicit TDataDump(QWidget* parent = nullptr);

    void SetMemory(TMemoryObj* block);

    QColor Color() const { return BackColor; }
    void SetColor(const QColor& color);
    bool ShowCharacters() const { return FShowCharacters; }
    void SetShowCharacters(bool on);
    bool ShowAddress() const { return FShowAddress; }
    void SetShowAddress(bool on);
    TBorderStyle Border() const { return FBorder; }
    void SetBorder(TBorderStyle border);
    QColor DumpColor(TColorIndex index) const { return DumpColors[index]; }
    void SetDumpColor(TColorIndex index, const QColor& color);
    // Text colour of the selected line, for a SelColor on which the column
    // colours would not read; invalid (the default) keeps the column colours.
    QColor SelTextColor() const { return FSelTextColor; }
    void SetSelTextColor(const QColor& color);
    TDumpFormat DataFormat() const { return FDataFormat; }
    void SetDataFormat(TDumpFormat format);
    TDumpWordWidth WordWidth() const { return FWordWidth; }
    void SetWordWidth(TDumpWordWidth width);

    // The font the cells are drawn in: the control's font, fully hinted so
    // that its glyphs sit on whole pixels.
    QFont DrawingFont() const { return DrawFont; }

    // Lays out the lines from the block, the client height and the font.
    void RecalcMetrics();
    // Range 0 .. TotalRows - VisibleRows, position TopRow; the horizontal
    // bar's range from the lines' width.
    void UpdateScrollBar();
    // Makes row (clamped to the last page) the top line, writes its address
    // back to the block and repaints what the move exposes.
    void ScrollToRow(int row);
    // Highlights row; a row no line shows is stored all the same.
    void SelectRow(int row);

    // The line layout, in block lines and pixels.
    TMemoryObj* Memory = nullptr;
    int TopRow = 0;
    int SelectedRow = -1;
    int VisibleRows = 0;
    int TotalRows = 0;
    const int BytesPerRow = DumpBytesPerRow;
    int LineHeight = 0;
    int CharWidth = 0;
    // Lines one wheel notch scrolls: the system's setting when the control was made.
    const int WheelLines;

    // Where the character column starts in the current layout (x of the
    // separator), and the pixel width of the lines; both from x = 0 of the
    // lines, before the sideways scroll.
    int CharColumnX() const;
    int LinesWidth() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Stores a display property and repaints, unless it already had that value.
    template <class T, class V>
    void SetAndRepaint(T& field, const V& value)
    {
        if (field == value)
            return;
        field = value;
        viewport()->update();
    }
    void MeasureFont();
    // Measures the font and lays the lines out anew for it.
    void FollowFont();
    void BuildGlyphTable();
    int AddressCellWidth() const;
    int RowByteCount(int row) const;
    // Paints line i of the view; width: the right edge of the lines shown.
    void PaintLine(QPainter& painter, int i, int charX, int width);
    const QPen& TextPen(TColorIndex column, bool selected) const;
    void DrawCells(QPainter& painter, int x, int baseline, int length);
    void ScrollBarAction(int action);
    void MouseDown(Qt::MouseButton button, int y, bool doubleClick);
    void Wheel(QWheelEvent* event);

    QColor BackColor{Qt::white};
    std::array<QColor, 4> DumpColors{QColor(Qt::black), QColor(Qt::black), QColor(Qt::black),
                                     QColor(Qt::yellow)};
    // One pen per dump colour, made when the colour changes, not while painting.
    std::array<QPen, 4> DumpPens;
    QColor FSelTextColor;
    QPen SelTextPen;
    bool FShowCharacters = true;
    bool FShowAddress = true;
    TBorderStyle FBorder = bsNone;
    TDumpFormat FDataFormat = dfHexadecimal;
    TDumpWordWidth FWordWidth = dw8Bit;

    QFont DrawFont;
    int FontAscent = 0;
    QRawFont CellFont;
    // Glyph of each Windows-1252 byte in CellFont; the font's missing-glyph
    // sign where it has none.
    std::array<quint32, 256> CellGlyphs{};
    bool GlyphsStale = true;

    // The line being drawn: its text, and the glyphs and cell positions handed
    // to the painter without copying.
    std::array<char, DumpLineTextSize + 1> LineText;
    int LineLength = 0;
    std::array<quint32, DumpLineTextSize> LineGlyphs{};
    std::array<QPointF, DumpLineTextSize> CellPositions;
    QGlyphRun LineRun;
};

// Makes the program's dump on a page: monospaced bold font, characters shown,
// a tab stop, filling the space the page leaves it.
TDataDump* CreateDataDump(QWidget* page);
