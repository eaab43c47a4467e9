#include "rules/WindowBounds.h"

namespace {

void FitEdge(int screen, int& start, int& length)
{
    if (screen < start + length) {
        if (screen - length >= 0) {
            start = screen - length;
        } else {
            length = screen - 20;
            start = 10;
        }
    }
}

} // namespace

TWindowBounds FitToScreen(TWindowBounds bounds, QSize screen)
{
    FitEdge(screen.width(), bounds.Left, bounds.Width);
    FitEdge(screen.height(), bounds.Top, bounds.Height);
    return bounds;
}
