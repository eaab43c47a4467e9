#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// The main window's outer bounds as they are stored between runs.
struct TWindowBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TWindowBounds&) const = default;
};

// Keeps the right and bottom edges on the primary screen: a window that sticks
// out moves left (up) until its edge meets the screen's, and one wider
// (higher) than the screen becomes the screen less 20 pixels, at 10. Left and
// top edges are not corrected, for screens left of or above the primary one
// are real; a window ending exactly at the edge stays as it is. A window that
// then lies wholly outside every screen's area comes back at home, fitted the
// same way. All sums are taken in 64 bits, so stored extremes cannot overflow.
TWindowBounds FitToScreen(TWindowBounds bounds, QSize primary, const QList<QRect>& screens, QPoint home);
