#pragma once

class QStyle;

// The tool bar's style: the desktop's, with no frame, margin or spacing
// around and between its buttons, so that they sit edge to edge as designed.
// A style sheet would do the same at the price of the style-sheet machinery
// at every start, and would give the buttons the desktop's font instead of
// the window's. One for the program, owned by the application object, which
// ends after the last window.
QStyle* FlatToolBarStyle();
