#pragma once

#include "rules/SystemError.h"

#include <QString>

// Texts of the server's error messages, German throughout.

// A piece of outside text (a setting, a file name) to quote in a message: at
// most QuotedPieceLength characters, cut with "…", so that no message grows
// with what a client sent.
constexpr int QuotedPieceLength = 80;
QString QuotedPiece(const QString& text);
