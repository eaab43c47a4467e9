#pragma once

class QLabel;
class QLineEdit;

// A number on the frequency page is always shown whole, never cut: a text
// wider than its control is drawn in the largest smaller pixel size of the
// control's font that holds it, and in the full size again once it fits.
// Applies from the control's font at the call on, to every text it shows.
void KeepNumberWhole(QLabel* label);
void KeepNumberWhole(QLineEdit* edit);
