/*
 * Moves or shrinks stored window bounds until the window can be seen, treating each axis alone.
 */
#include "rules/WindowBounds.h"

#include <cstdint>

namespace {

void FitEdge(std::int64_t screen, int& start, int& length)
{
    // On a 1920 pixel screen, start 1500 with length 800 moves to 1120; a length of 2000 becomes
    // 1900 at 10.
    if (screen < std::int64_t(start) + length) {
        if (screen - length >= 0) {
            start = int(screen - length);
        } else {
            length = int(screen - 20);
            start = 10;
        }
    }
}

void FitEdges(TWindowBounds& bounds, QSize primary)
{
    FitEdge(primary.width(), bounds.Left, bounds.Width);
    FitEdge(primary.height(), bounds.Top, bounds.Height);
}

// Whether the two spans [a, a + n) and [b, b + m) share a pixel.
bool Overlap(std::int64_t a, std::int64_t n, std::int64_t b, std::int64_t m)
{
    // The ends are exclusive, so spans that merely touch do not overlap.
    return a < b + m && b < a + n;
}

bool ShowsOnAnyScreen(const TWindowBounds& bounds, const QList<QRect>& screens)
{
    for (const QRect& screen : screens)
        if (Overlap(bounds.Left, bounds.Width, screen.x(), screen.width())
            && Overlap(bounds.Top, bounds.Height, screen.y(), screen.height()))
            return true;
    return false;
}

} // namespace

TWindowBounds FitToScreen(TWindowBounds bounds, QSize primary, const QList<QRect>& screens, QPoint home)
{
    FitEdges(bounds, primary);
    if (!ShowsOnAnyScreen(bounds, screens)) {
        bounds.Left = home.x();
        bounds.Top = home.y();
        // Fitted again, because the window may stick out from its new place.
        FitEdges(bounds, primary);
    }
    return bounds;
}
