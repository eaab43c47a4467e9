#include "app/WholeNumbers.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <functional>

namespace {

// Below this a number is no longer read at a glance; the page's controls are
// wide enough that the widest numbers fit above it.
constexpr int SmallestPixelSize = 8;

// QLineEdit keeps this much room on either side of its text, and one pixel
// for the cursor behind it; a text that needs more is scrolled.
constexpr int LineEditTextMargin = 2;
constexpr int LineEditCursorWidth = 1;

// Fits the control's font before each paint, so that whatever set the text,
// it is drawn whole.
class TNumberFit : public QObject {
public:
    TNumberFit(QWidget* control, std::function<bool(const QFont&)> fits)
        : QObject(control), Control(control), Full(control->font()), Fits(std::move(fits))
    {
        control->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == Control && event->type() == QEvent::Paint)
            Fit();
        return false;
    }

private:
    void Fit()
    {
        QFont font = Full;
        for (int size = Full.pixelSize(); size > SmallestPixelSize && !Fits(font); --size)
            font.setPixelSize(size - 1);
        if (font != Control->font())
            Control->setFont(font);
    }

    QWidget* Control;
    QFont Full;
    std::function<bool(const QFont&)> Fits;
};

} // namespace

void KeepNumberWhole(QLabel* label)
{
    new TNumberFit(label, [label](const QFont& font) {
        return QFontMetrics(font).horizontalAdvance(label->text()) <= label->contentsRect().width();
    });
}

void KeepNumberWhole(QLineEdit* edit)
{
    new TNumberFit(edit, [edit](const QFont& font) {
        const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
        const QMargins margins = edit->textMargins();
        const int room = edit->width() - 2 * frame - margins.left() - margins.right() - 2 * LineEditTextMargin;
        return QFontMetrics(font).horizontalAdvance(edit->text()) + LineEditCursorWidth <= room;
    });
}
