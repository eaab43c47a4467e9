/*
 * Leaves drawing and sizes to the desktop's style except three tool bar metrics and the bar's
 * panel, and hands out one shared instance made on first call.
 */
#include "app/FlatToolBarStyle.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProxyStyle>

namespace {

class TFlatToolBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_ToolBarFrameWidth:
        case PM_ToolBarItemMargin:
        case PM_ToolBarItemSpacing:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // No panel of the bar's own: the buttons lie on the window's panel.
        if (element == CE_ToolBar)
            return;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

QStyle* FlatToolBarStyle()
{
    // Turns null once the application object has deleted the style, so a later call makes a new
    // one instead of returning a dangling pointer.
    static QPointer<QStyle> style;
    if (!style) {
        style = new TFlatToolBarStyle;
        // QWidget::setStyle takes no ownership; this parent does.
        style->setParent(QCoreApplication::instance());
    }
    return style;
}
