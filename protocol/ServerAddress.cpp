/*
 * Parses the address of a server in one of three forms, writes it back as text, and splits a
 * command line into words. ParseServerAddress picks the form by its prefix and leaves the ssh form
 * to ParseSsh, which cuts the text into user, host, port and name before it checks the characters.
 * Failures return nothing and put a German message into the error string, which the caller must
 * supply; on success that string is left untouched.
 */
#include "protocol/ServerAddress.h"

namespace {

const QString SshScheme = QStringLiteral("ssh://");
const QString UnixScheme = QStringLiteral("unix:");

// Plain ASCII ranges rather than QChar::isLetter, which would also let umlauts and other scripts
// through.
bool IsNameCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.')
        || c == QLatin1Char('_') || c == QLatin1Char('~');
}

bool HasBlankOrControl(const QString& text)
{
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    return false;
}

std::optional<TServerAddress> Refuse(QString* error, const QString& text)
{
    *error = text;
    return std::nullopt;
}

std::optional<TServerAddress> ParseSsh(const QString& text, QString* error)
{
    const QString rest = text.mid(SshScheme.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // Refuses both a missing slash and one with nothing after it, so the name is not empty from
    // here on.
    if (slash < 0 || slash == rest.size() - 1)
        return Refuse(error, QStringLiteral("Der ssh-Adresse \"%1\" fehlt der Name des Servers: ssh://[BENUTZER@]RECHNER[:PORT]/NAME").arg(text));
    TServerAddress address;
    address.Kind = TServerAddress::Ssh;
    address.Name = rest.mid(slash + 1);
    QString authority = rest.left(slash);
    // The last "@" separates, so a user name may itself contain one: "a@b@host" gives user "a@b"
    // and host "host".
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        address.User = authority.left(at);
        authority.remove(0, at + 1);
        if (address.User.isEmpty())
            return Refuse(error, QStringLiteral("In der ssh-Adresse \"%1\" fehlt vor \"@\" der Benutzer").arg(text));
    }
    QString port;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return Refuse(error, QStringLiteral("In der ssh-Adresse \"%1\" fehlt die schließende Klammer \"]\"").arg(text));
        // Brackets let a host contain colons: in "[::1]:22" the closing bracket is at 4, so the
        // three characters from 1 on, "::1", are the host and ":22" remains for the port.
        address.Host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return Refuse(error, QStringLiteral("In der ssh-Adresse \"%1\" folgt auf \"]\" kein \":PORT\"").arg(text));
        port = after.mid(1);
        if (after.startsWith(QLatin1Char(':')) && port.isEmpty())
            return Refuse(error, QStringLiteral("In der ssh-Adresse \"%1\" fehlt nach \":\" der Port").arg(text));
    } else {
        // Without brackets the first colon starts the port. A bare "::1" therefore has an empty
        // host and is refused below, and "fe80::1" fails because ":1" is no port number.
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        address.Host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) {
            port = authority.mid(colon + 1);
            if (port.isEmpty())
                return Refuse(error, QStringLiteral("In der ssh-Adresse \"%1\" fehlt nach \":\" der Port").arg(text));
        }
    }
    if (address.Host.isEmpty())
        return Refuse(error, QStringLiteral("In der ssh-Adresse \"%1\" fehlt der Rechner").arg(text));
    if (!port.isEmpty()) {
        bool digits = true;
        for (const QChar c : port)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // More than five characters or a non-digit give 0, which the range check then refuses; the
        // length limit also keeps toInt from overflowing. "99999" is converted but lies above
        // 65535.
        const int value = digits && port.size() <= 5 ? port.toInt() : 0;
        if (value < 1 || value > 65535)
            return Refuse(error, QStringLiteral("Der Port \"%1\" in der ssh-Adresse ist keine Zahl von 1 bis 65535").arg(port));
        address.Port = value;
    }
    // On a command line, a word with a leading "-" could be taken for an option.
    if (address.Host.startsWith(QLatin1Char('-')) || address.User.startsWith(QLatin1Char('-')))
        return Refuse(error, QStringLiteral("Rechner und Benutzer einer ssh-Adresse beginnen nicht mit \"-\": \"%1\"").arg(text));
    if (HasBlankOrControl(address.Host) || HasBlankOrControl(address.User))
        return Refuse(error, QStringLiteral("Rechner und Benutzer einer ssh-Adresse enthalten keine Leer- oder Steuerzeichen: \"%1\"").arg(text));
    bool plain = !address.Name.startsWith(QLatin1Char('-'));
    for (const QChar c : address.Name)
        plain = plain && IsNameCharacter(c);
    if (!plain)
        return Refuse(error, QStringLiteral("Der Servername \"%1\" einer ssh-Adresse besteht nur aus Buchstaben, Ziffern "
                                            "und \"-._~\" und beginnt nicht mit \"-\"")
                                 .arg(address.Name));
    return address;
}

} // namespace

// Writes the form that ParseServerAddress reads. Port 0 stands for no port given and is left out,
// as is an empty user.
QString TServerAddress::Text() const
{
    switch (Kind) {
    case Local: return Name;
    case SocketPath: return UnixScheme + Path;
    case Ssh: break;
    }
    QString text = SshScheme;
    if (!User.isEmpty())
        text += User + QLatin1Char('@');
    // Bracketed when a colon would start the port or a bracket of its own
    // would open a bracketed host.
    const bool bracketed = Host.contains(QLatin1Char(':')) || Host.startsWith(QLatin1Char('['));
    text += bracketed ? QLatin1Char('[') + Host + QLatin1Char(']') : Host;
    if (Port != 0)
        text += QLatin1Char(':') + QString::number(Port);
    return text + QLatin1Char('/') + Name;
}

std::optional<TServerAddress> ParseServerAddress(const QString& text, QString* error)
{
    if (text.isEmpty())
        return Refuse(error, QStringLiteral("Keine Adresse des QBP-Servers angegeben"));
    if (text.startsWith(SshScheme))
        return ParseSsh(text, error);
    TServerAddress address;
    if (text.startsWith(UnixScheme)) {
        address.Kind = TServerAddress::SocketPath;
        address.Path = text.mid(UnixScheme.size());
        if (address.Path.isEmpty())
            return Refuse(error, QStringLiteral("Der Adresse \"unix:\" fehlt der Pfad des Sockets"));
        return address;
    }
    if (const qsizetype scheme = text.indexOf(QStringLiteral("://")); scheme > 0 && !text.left(scheme).contains(QLatin1Char('/')))
        return Refuse(error, QStringLiteral("Unbekannte Art von Adresse \"%1\": bekannt sind NAME, unix:PFAD und "
                                            "ssh://[BENUTZER@]RECHNER[:PORT]/NAME")
                                 .arg(text.left(scheme + 3)));
    address.Name = text;
    return address;
}

// Splits by a shell's quoting rules but expands nothing: "$" and "*" stay as they are. Quoted and
// plain parts that touch form one word, so a"b c"d gives "ab cd". Empty or blank text gives an
// empty list, not a failure.
std::optional<QStringList> SplitShellWords(const QString& text, QString* error)
{
    QStringList words;
    QString word;
    // Tells an empty quoted word from no word at all, which the text in word alone cannot.
    bool inWord = false;
    enum { Plain, Single, Double } quote = Plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (quote) {
        case Single:
            // Between single quotes a backslash is an ordinary character; only the next single
            // quote ends the part.
            if (c == QLatin1Char('\''))
                quote = Plain;
            else
                word += c;
            continue;
        case Double:
            if (c == QLatin1Char('"')) {
                quote = Plain;
            } else if (c == QLatin1Char('\\') && i + 1 < text.size()
                       && QStringLiteral("\"\\$`").contains(text.at(i + 1))) {
                word += text.at(++i);
            } else {
                word += c;
            }
            continue;
        case Plain:
            break;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        // Set before the quotes are looked at, so that '' yields an empty word. A lone backslash
        // at the very end of the text is kept as a character.
        inWord = true;
        if (c == QLatin1Char('\''))
            quote = Single;
        else if (c == QLatin1Char('"'))
            quote = Double;
        else if (c == QLatin1Char('\\') && i + 1 < text.size())
            word += text.at(++i);
        else
            word += c;
    }
    if (quote != Plain) {
        *error = QStringLiteral("Ein Anführungszeichen ist nicht geschlossen: %1").arg(text);
        return std::nullopt;
    }
    // The last word has no blank after it to close it.
    if (inWord)
        words << word;
    return words;
}
