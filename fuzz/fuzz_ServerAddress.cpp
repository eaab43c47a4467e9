// Server addresses, shell words and the bridge's forced command check fed any
// text. An address keeps the rules that make it safe to hand to ssh and reads
// back the same from its Text(); words quoted again split back to the same
// words; the bridge lets through only a request for the bridge to its own
// telephone, and its refusal quotes no more than short pieces.

#include "FuzzSupport.h"

#include "protocol/ServerAddress.h"
#include "server/Bridge.h"
#include "rules/ErrorText.h"

#include <QStringList>

namespace {

const QString BridgeOption = QStringLiteral("--bridge");

bool IsNameCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringLiteral("-._~").contains(c);
}

bool IsPlain(const QString& text)
{
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// A word as the shell reads it back unchanged: in single quotes, each quote
// of its own closed, escaped and opened again.
QString Quoted(QString word)
{
    return QLatin1Char('\'') + word.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

QString QuotedLine(const QStringList& words)
{
    QStringList quoted;
    for (const QString& word : words)
        quoted << Quoted(word);
    return quoted.join(QLatin1Char(' '));
}

void CheckAddress(const QString& text)
{
    QString error;
    const std::optional<TServerAddress> address = ParseServerAddress(text, &error);
    if (!address) {
        Require(error.contains(QStringLiteral("Adresse")), "a refused address has its reason");
        return;
    }
    const QString sshScheme = QStringLiteral("ssh://"), unixScheme = QStringLiteral("unix:");
    switch (address->Kind) {
    case TServerAddress::Local:
        Require(address->Name == text && !text.startsWith(sshScheme) && !text.startsWith(unixScheme), "a local name is the text");
        break;
    case TServerAddress::SocketPath:
        Require(!address->Path.isEmpty() && unixScheme + address->Path == text, "a socket path follows unix:");
        break;
    case TServerAddress::Ssh:
        Require(text.startsWith(sshScheme), "an ssh address is written as one");
        Require(!address->Host.isEmpty() && !address->Name.isEmpty(), "an ssh address has a host and a name");
        // ssh would take any of these for its options.
        Require(!address->Host.startsWith(QLatin1Char('-')) && !address->User.startsWith(QLatin1Char('-'))
                    && !address->Name.startsWith(QLatin1Char('-')),
                "host, user and name do not start with -");
        Require(IsPlain(address->Host) && IsPlain(address->User), "host and user have no blank or control");
        // The far side's shell reads the name.
        for (const QChar c : address->Name)
            Require(IsNameCharacter(c), "the name keeps to letters, digits and -._~");
        Require(address->Port >= 0 && address->Port <= 65535, "the port within its bounds");
        break;
    }
    QString againError;
    const std::optional<TServerAddress> again = ParseServerAddress(address->Text(), &againError);
    Require(again.has_value(), "an address written out is taken again");
    Require(*again == *address, "and reads back the same");
}

std::optional<QStringList> CheckWords(const QString& text)
{
    QString error;
    const std::optional<QStringList> words = SplitShellWords(text, &error);
    if (!words) {
        Require(error == QStringLiteral("Ein Anführungszeichen ist nicht geschlossen: ") + text,
                "only an open quote is refused, with its reason");
        Require(text.contains(QLatin1Char('\'')) || text.contains(QLatin1Char('"')), "and only text with a quote");
        return words;
    }
    QString againError;
    const std::optional<QStringList> again = SplitShellWords(QuotedLine(*words), &againError);
    Require(again.has_value() && *again == *words, "words quoted again split back the same");
    if (!text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\\'))) {
        QString blanks = text;
        blanks.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        Require(*words == blanks.split(QLatin1Char(' '), Qt::SkipEmptyParts), "without quotes only blanks separate");
    }
    return words;
}

void CheckRefusal(const std::optional<QString>& refusal, const QString& serverName)
{
    Require(refusal->startsWith(QStringLiteral("Dieser Zugang erlaubt nur das Telefon \"") + QuotedPiece(serverName)
                                + QLatin1Char('"')),
            "a refusal names the telephone the key allows");
    Require(refusal->size() <= 100 + 3 * QuotedPieceLength, "a refusal quotes short pieces");
}

void CheckForcedCommand(const QString& text, const std::optional<QStringList>& words)
{
    const QString allowed = QStringLiteral("K7-3");
    Require(!ForcedCommandRefusal(allowed, std::nullopt), "no original command, no refusal");
    const std::optional<QString> refusal = ForcedCommandRefusal(allowed, text);
    const bool asksForBridge = words && words->size() == 3 && words->at(1) == BridgeOption;
    if (refusal)
        CheckRefusal(refusal, allowed);
    else
        Require(asksForBridge && words->at(2) == allowed, "only the bridge to its own telephone passes");

    // A request names the program first; one whose first word is the option
    // itself is refused as well, which is safe.
    if (asksForBridge && words->at(0) != BridgeOption) {
        Require(!ForcedCommandRefusal(words->at(2), text), "the bridge to the telephone asked for passes");
        const QString other = words->at(2) + QLatin1Char('x');
        const std::optional<QString> otherRefusal = ForcedCommandRefusal(other, text);
        Require(otherRefusal.has_value(), "the bridge to another telephone is refused");
        CheckRefusal(otherRefusal, other);
    }

    // The text as a telephone's name, quoted as the far side's shell reads it.
    const QString request = QStringLiteral("qbp-server --bridge ") + Quoted(text);
    Require(!ForcedCommandRefusal(text, request), "a quoted name passes");
    const std::optional<QString> longer = ForcedCommandRefusal(text, request + QStringLiteral(" x"));
    Require(longer.has_value(), "a request with more words is refused");
    CheckRefusal(longer, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(Bytes(data, size));
    CheckAddress(text);
    CheckForcedCommand(text, CheckWords(text));
    return 0;
}
