#pragma once

#include <QSize>

// The main window's outer bounds as they are stored between runs.
struct TWindowBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TWindowBounds&) const = default;
};

// Keeps the right and bottom edges on a screen of the given size: a window
// that sticks out moves left (up) until its edge meets the screen's, and one
// wider (higher) than the screen becomes the screen less 20 pixels, at 10.
// Left and top edges are not corrected; a window ending exactly at the edge
// stays as it is.
TWindowBounds FitToScreen(TWindowBounds bounds, QSize screen);
