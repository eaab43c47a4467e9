#pragma once

#include <QString>

// An error's message as the user reads it: a sentence, ending with a period
// ("Der QBP-Server läuft nicht" -> "Der QBP-Server läuft nicht."; an empty
// message gives the period alone). The window's error box and k7load's
// messages say it alike.
QString ErrorReportText(const QString& message);

// A piece of outside text (a setting, a file name) to quote in a message: at
// most QuotedPieceLength characters, cut with "…", so that no message grows
// with what a client sent.
constexpr int QuotedPieceLength = 80;
QString QuotedPiece(const QString& text);
