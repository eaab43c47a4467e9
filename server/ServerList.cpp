#include "server/ServerList.h"

#include "protocol/QbpProtocol.h"
#include "server/K7Telephone.h"
#include "server/TelephoneStore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLocale>
#include <map>
#include <optional>

namespace {

constexpr int AskMs = 2000;
const QString SocketSuffix = QStringLiteral(".socket");
const QString KeptSuffix = QStringLiteral(".k7telefon");

// The names of the files in folder that end in suffix, without it.
QStringList NamesIn(const QString& folder, const QString& suffix, bool percentEncoded)
{
    QStringList names;
    for (const QString& file : QDir(folder).entryList({QLatin1Char('*') + suffix}, QDir::Files | QDir::System | QDir::Hidden)) {
        const QString name = file.chopped(suffix.size());
        names << (percentEncoded ? QString::fromUtf8(QByteArray::fromPercentEncoding(name.toUtf8())) : name);
    }
    return names;
}

// The running server's state lines, by its protocol; empty when none answers.
std::optional<QString> AskServer(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(QbpSocketName(name));
    if (!socket.waitForConnected(AskMs))
        return std::nullopt;
    socket.write(EncodeCall({1, std::uint8_t(TQbpOperation::Hello), HelloArgument(QbpProtocolVersion)}));
    socket.write(EncodeCall({2, std::uint8_t(TQbpOperation::LineState), {}}));
    TQbpFrameDecoder decoder;
    const QDeadlineTimer deadline(AskMs);
    while (!deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        decoder.Append(socket.readAll());
        TQbpFrame frame;
        TQbpFrameDecoder::TStatus status;
        while ((status = decoder.Next(frame)) == TQbpFrameDecoder::FrameReady) {
            if (frame.Type != TQbpFrameType::Result)
                continue;
            const std::optional<TQbpResult> result = DecodeResult(frame.Body);
            if (result && result->Id == 2 && !result->Failed)
                return QString::fromUtf8(result->Data);
        }
        if (status == TQbpFrameDecoder::Malformed)
            break;
    }
    return QString();
}

QString ProgramText(const std::map<QString, QString>& values)
{
    const auto running = values.find(QStringLiteral("running"));
    return running != values.end() && running->second == QLatin1String("1") ? QStringLiteral("Programm gestartet")
                                                                             : QStringLiteral("kein Programm gestartet");
}

} // namespace

QString ListTelephones()
{
    QStringList names;
    try {
        names << NamesIn(QFileInfo(QbpSocketName(QStringLiteral("x"))).absolutePath(), SocketSuffix, false);
    } catch (const std::exception&) {
        // Without the private folder no server of ours runs.
    }
    const QString keptFolder = QFileInfo(TelephoneStatePath(QStringLiteral("x"))).absolutePath();
    names << NamesIn(keptFolder, KeptSuffix, true);
    names.sort();
    names.removeDuplicates();
    if (names.isEmpty())
        return QStringLiteral("Keine Telefone auf diesem Rechner.\n");
    QString text;
    for (const QString& name : names) {
        const std::optional<QString> state = AskServer(name);
        if (state) {
            const std::map<QString, QString> values = QbpStateValues(*state);
            QStringList parts{QStringLiteral("Server läuft"), ProgramText(values)};
            for (const auto& [key, value] : values) {
                if (!key.startsWith(QLatin1String("holder")))
                    continue;
                const QString user = value.section(QLatin1Char(' '), 0, 0);
                const QDateTime since = QDateTime::fromString(value.section(QLatin1Char(' '), 1), Qt::ISODate);
                parts << QStringLiteral("Kanal %1 belegt von %2 seit %3")
                             .arg(key.mid(6), user, QLocale::c().toString(since.time(), QStringLiteral("HH:mm")));
            }
            text += name + QStringLiteral(": ") + parts.join(QStringLiteral(", ")) + QLatin1Char('\n');
            continue;
        }
        TK7Telephone telephone;
        QFile kept(TelephoneStatePath(name));
        QString error;
        const bool read = kept.open(QIODevice::ReadOnly) && telephone.RestoreState(kept.read(1 << 20), &error);
        text += name + QStringLiteral(": Server läuft nicht")
            + (read ? QStringLiteral(", Telefon gespeichert, ") + ProgramText(QbpStateValues(telephone.Describe()))
                    : QStringLiteral(", kein gespeichertes Telefon"))
            + QLatin1Char('\n');
    }
    return text;
}
