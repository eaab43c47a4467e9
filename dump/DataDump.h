#pragma once

#include "dump/DumpLine.h"
#include "memory/MemoryObj.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <array>

// A hexadecimal dump of one memory block: per line the device address, 16
// bytes as hex pairs, a thin separator and the same bytes as characters.
// The block is not owned; the scroll position lives in its ViewAddress.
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

    // Lays out the lines from the block, the client height and the font.
    void RecalcMetrics();
    // Range 0 .. TotalRows - VisibleRows, position TopRow.
    void UpdateScrollBar();

    // The line layout; read by tests and by the scrolling code.
    TMemoryObj* Memory = nullptr;
    int TopRow = 0;
    int SelectedRow = -1;
    int VisibleRows = 0;
    int TotalRows = 0;
    const int BytesPerRow = DumpBytesPerRow;
    int LineHeight = 0;
    int CharWidth = 0;

    // Where the character column starts in the current layout (x of the separator).
    int CharColumnX() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void MeasureFont();
    int AddressCellWidth() const;
    int RowByteCount(int row) const;
    void PaintLine(QPainter& painter, int i, int charX);

    QColor BackColor{Qt::white};
    std::array<QColor, 4> DumpColors{QColor(Qt::black), QColor(Qt::black), QColor(Qt::black),
                                     QColor(Qt::yellow)};
    bool FShowCharacters = true;
    bool FShowAddress = true;
    TBorderStyle FBorder = bsNone;
    int FontAscent = 0;
    std::array<QChar, DumpLineTextSize + 1> LineText;
    int LineLength = 0;
};

// Makes the program's dump on a page: monospaced bold font, characters shown,
// a tab stop, filling the space the page leaves it.
TDataDump* CreateDataDump(QWidget* page);
