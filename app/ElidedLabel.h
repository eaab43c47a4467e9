#pragma once

#include <QString>

class QLabel;

// Shows an outside text (a file name, a server message) in a one-line label
// as plain text. The label's width no longer follows the text, so a long text
// never widens the window: a text wider than the label is elided in the
// middle and the whole of it becomes the label's tool tip.
void ShowElided(QLabel* label, const QString& text);

// The whole text last given to ShowElided, whatever the label shows of it.
QString ElidedLabelText(const QLabel* label);
