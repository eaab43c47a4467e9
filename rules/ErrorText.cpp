#include "rules/ErrorText.h"

QString ErrorReportText(const QString& message)
{
    if (message.endsWith(QLatin1Char('.')))
        return message;
    return message + QLatin1Char('.');
}

QString QuotedPiece(const QString& text)
{
    if (text.size() <= QuotedPieceLength)
        return text;
    qsizetype cut = QuotedPieceLength - 1;
    // A character outside the basic plane is not cut in half.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}
