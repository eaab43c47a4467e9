/*
 * Builds the telephone list from two sources: socket files, which hint at running servers, and
 * kept telephone files. ListTelephones merges the names and asks the server behind each one first.
 * When no server takes the connection, the kept file is loaded into a temporary telephone and
 * described by the same kind of state lines, so ProgramText and LineText serve both cases.
 */
#include "server/ServerList.h"

#include "protocol/Holders.h"
#include "protocol/LineKeys.h"
#include "protocol/QbpProtocol.h"
#include "protocol/ServiceClient.h"
#include "server/K7Telephone.h"
#include "server/TelephoneStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <optional>

namespace {

const QString SocketSuffix = QStringLiteral(".socket");
const QString KeptSuffix = QStringLiteral(".k7telefon");

// The names of the files in folder that end in suffix, without it.
QStringList NamesIn(const QString& folder, const QString& suffix, bool percentEncoded)
{
    QStringList names;
    // QDir::System is needed because a Unix socket is not a regular file; Hidden admits names that
    // begin with a dot.
    for (const QString& file : QDir(folder).entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::System | QDir::Hidden)) {
        const QString name = file.chopped(suffix.size());
        // The kept file "a%2Fb.k7telefon" gives the name "a/b"; socket names are taken as they
        // stand.
        names << (percentEncoded ? QString::fromUtf8(QByteArray::fromPercentEncoding(name.toUtf8())) : name);
    }
    return names;
}

// The running server's state lines, by its protocol; nothing when none
// answers, no lines when it takes the connection but says nothing sensible.
std::optional<QString> AskServer(const QString& socketName)
{
    TQbpServiceClient client;
    QString ignored;
    if (!client.Connect(socketName))
        return std::nullopt;
    // From here on something holds the socket, so a failure gives an empty text instead of
    // nullopt, and the caller does not turn to the kept file.
    if (!client.Hello(&ignored))
        return QString();
    const std::optional<TQbpResult> state = client.Call(TQbpOperation::LineState, {}, &ignored);
    return state ? std::optional(QString::fromUtf8(state->Data)) : std::optional(QString());
}

// A missing "running" key counts as no program, like a value other than "1".
QString ProgramText(const std::map<QString, QString>& values)
{
    const auto running = values.find(QStringLiteral("running"));
    return running != values.end() && running->second == QLatin1String("1") ? QStringLiteral("Programm gestartet")
                                                                             : QStringLiteral("kein Programm gestartet");
}

// The line's settings that differ from a new server's, "Leitung baud=9600
// delay=5"; empty when none does.
QString LineText(const std::map<QString, QString>& values)
{
    const std::map<QString, QString> defaults = QbpStateValues(DescribeLineSettings(TLineSettings()));
    QStringList changed;
    for (const TLineKey& key : QbpLineKeys()) {
        const auto byDefault = defaults.find(QLatin1String(key.Key));
        const auto value = values.find(QLatin1String(key.Key));
        // A key absent on either side is skipped, so a setting that was not reported is not shown
        // as changed.
        if (byDefault != defaults.end() && value != values.end() && value->second != byDefault->second)
            changed << value->first + QLatin1Char('=') + value->second;
    }
    return changed.isEmpty() ? QString() : QStringLiteral("Leitung ") + changed.join(QLatin1Char(' '));
}

} // namespace

QString ListTelephones(QString* unseen)
{
    QStringList names;
    QString socketFolder;
    try {
        // The name "x" is a placeholder; just the folder of the resulting path is used.
        socketFolder = QFileInfo(QbpSocketName(QStringLiteral("x"))).absolutePath();
        names << NamesIn(socketFolder, SocketSuffix, false);
    } catch (const std::exception& failure) {
        // Without the private folder no server of ours runs, or none is seen.
        *unseen = QStringLiteral("Laufende Server sind nicht zu sehen: %1").arg(QString::fromUtf8(failure.what()));
    }
    const QString keptFolder = QFileInfo(TelephoneStatePath(QStringLiteral("x"))).absolutePath();
    names << NamesIn(keptFolder, KeptSuffix, true);
    names.sort();
    // A running server with a kept file is found once in each folder, but gets one line.
    names.removeDuplicates();
    if (names.isEmpty())
        return QStringLiteral("Keine Telefone auf diesem Rechner.\n");
    QString text;
    for (const QString& name : names) {
        const std::optional<QString> state
            = socketFolder.isEmpty() ? std::nullopt : AskServer(QDir(socketFolder).filePath(name + SocketSuffix));
        if (state) {
            const std::map<QString, QString> values = QbpStateValues(*state);
            QStringList parts{QStringLiteral("Server läuft"), ProgramText(values)};
            if (const QString line = LineText(values); !line.isEmpty())
                parts << line;
            for (const TQbpHolder& holder : ReadHolders(values))
                parts << QStringLiteral("Kanal %1 belegt von %2").arg(holder.Channel).arg(HolderText(holder));
            text += name + QStringLiteral(": ") + parts.join(QStringLiteral(", ")) + QLatin1Char('\n');
            continue;
        }
        TK7Telephone telephone;
        // A file kept under a hash is listed by its 40 hex digits. These encode to themselves, so
        // the path leads back to the same file.
        QFile kept(TelephoneStatePath(name));
        QString error;
        // At most 1 MiB (1 << 20 bytes) is read. A file that cannot be opened and one that
        // RestoreState refuses are both listed as no kept telephone.
        const bool read = kept.open(QIODevice::ReadOnly) && telephone.RestoreState(kept.read(1 << 20), &error);
        QStringList parts{QStringLiteral("Server läuft nicht")};
        if (read) {
            const std::map<QString, QString> values = QbpStateValues(telephone.Describe());
            parts << QStringLiteral("Telefon gespeichert") << ProgramText(values);
            if (const QString line = LineText(values); !line.isEmpty())
                parts << line;
        } else {
            parts << QStringLiteral("kein gespeichertes Telefon");
        }
        text += name + QStringLiteral(": ") + parts.join(QStringLiteral(", ")) + QLatin1Char('\n');
    }
    return text;
}
