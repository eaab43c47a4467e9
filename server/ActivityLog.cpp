/*
 * Turns the exchanges with the telephone into log lines: one for each upload that ends, and one
 * for each reset, power-off and start. Uploads holds the open uploads by client; the first block
 * creates an entry, Exchange adds to it, and EndUpload reports and erases it. If a client leaves
 * while its block is still on the line, Ended only notes the reason, and the client's next
 * Exchange, or LineEnded, closes the entry.
 */
#include "server/ActivityLog.h"

#include <QLocale>
#include <cstdio>

namespace {

constexpr std::uint8_t Identify = 0x01;
constexpr std::uint8_t Reset = 0xFF;
constexpr std::uint8_t PowerOff = 0xFE;
constexpr std::uint8_t UploadBlock = 0x12;
constexpr int UploadHeader = 5; // 0x12, memory type, 3 address bytes
const QByteArray StartBlock = QByteArray::fromHex("F0000810");

// A reply that does not begin with Ack counts as refused, an empty one included.
QString AnswerText(const TTelephoneAnswer& answer, const QString& acknowledged)
{
    if (answer.Kind != TTelephoneAnswer::Reply)
        return QStringLiteral("keine Antwort");
    return answer.Bytes.startsWith(char(TK7Telephone::Ack)) ? acknowledged : QStringLiteral("abgelehnt");
}

// Needs at least one data byte after the header; the size test also guards at(0).
bool IsUploadBlock(const QByteArray& request)
{
    return request.size() > UploadHeader && std::uint8_t(request.at(0)) == UploadBlock;
}

} // namespace

TActivityLog::TUpload& TActivityLog::Upload(std::uint64_t client, const TQbpHolder& who)
{
    TUpload& upload = Uploads[client];
    // A missing hash marks an entry that the lookup has just created, so holder and start time are
    // set once, at the first block.
    if (!upload.Hash) {
        upload.Who = who;
        upload.Began = QDateTime::currentDateTime();
        upload.Hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    }
    return upload;
}

void TActivityLog::Exchange(std::uint64_t client, const std::optional<TQbpHolder>& who, const QByteArray& request,
                            const TTelephoneAnswer& answer)
{
    // An upload that has ended waits only for its block on the line, which
    // is the next of its client's exchanges to end.
    const auto ending = Uploads.find(client);
    const bool awaited = ending != Uploads.end() && !ending->second.Ending.isEmpty();
    // Without a holder, only a block still awaited matters. Past this point who is set whenever
    // awaited is false, which the uses of *who below rely on.
    if (!who && !awaited)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (awaited || IsUploadBlock(request)) {
        TUpload& upload = awaited ? ending->second : Upload(client, *who);
        const int number = upload.Blocks + 1;
        // Only acknowledged data enters the hash and the totals, so the digest covers what the
        // telephone took. After three taken blocks a refusal is noted as block 4; a repeat that
        // succeeds is block 4 again and clears the fault.
        if (answer.Kind == TTelephoneAnswer::Reply && answer.Bytes.startsWith(char(TK7Telephone::Ack))) {
            const QByteArray data = request.mid(UploadHeader);
            upload.Hash->addData(data);
            upload.Bytes += data.size();
            upload.Blocks = number;
            upload.LastFault.clear();
        } else {
            upload.LastFault = QStringLiteral("Block %1 %2").arg(number).arg(AnswerText(answer, QString()));
        }
        if (awaited)
            EndUpload(client, upload.Ending);
    } else if (request.size() == 1 && std::uint8_t(request.at(0)) == Identify) {
        EndUpload(client, QStringLiteral("neue Kennung"));
    } else if (request.size() == 1 && std::uint8_t(request.at(0)) == Reset) {
        // The upload is closed first, so its line stands before that of the request that ended it.
        // Nothing happens here if none is open.
        EndUpload(client, QStringLiteral("Reset"));
        Say(*who, now, QStringLiteral("Reset %1").arg(AnswerText(answer, QStringLiteral("bestätigt"))));
    } else if (request.size() == 1 && std::uint8_t(request.at(0)) == PowerOff) {
        EndUpload(client, QStringLiteral("ausgeschaltet"));
        Say(*who, now, QStringLiteral("Ausschalten"));
    } else if (request == StartBlock) {
        EndUpload(client, QStringLiteral("Start"));
        Say(*who, now, QStringLiteral("Start %1").arg(AnswerText(answer, QStringLiteral("angenommen"))));
    }
}

void TActivityLog::ChannelClosed(std::uint64_t client, const TQbpHolder& who, const QByteArray& onLine)
{
    Ended(client, who, onLine, QStringLiteral("Kanal geschlossen"));
}

void TActivityLog::ClientGone(std::uint64_t client, const TQbpHolder& who, const QByteArray& onLine)
{
    Ended(client, who, onLine, QStringLiteral("Verbindung beendet"));
}

void TActivityLog::Ended(std::uint64_t client, const TQbpHolder& who, const QByteArray& onLine, const QString& how)
{
    // With no upload block on the line, no result is outstanding and the upload can be reported at
    // once.
    if (!IsUploadBlock(onLine)) {
        EndUpload(client, how);
        return;
    }
    // The first end counts: a client that closes its channel and then goes
    // ended its upload by closing.
    TUpload& upload = Upload(client, who);
    if (upload.Ending.isEmpty())
        upload.Ending = how;
}

// Every client has gone by then: only uploads waiting for their block remain.
void TActivityLog::LineEnded()
{
    // EndUpload erases the entry, so each round starts again from begin() and the loop comes to an
    // end.
    while (!Uploads.empty()) {
        TUpload& upload = Uploads.begin()->second;
        upload.LastFault = QStringLiteral("Block %1 Ausgang unbekannt").arg(upload.Blocks + 1);
        EndUpload(Uploads.begin()->first, upload.Ending);
    }
}

void TActivityLog::EndUpload(std::uint64_t client, const QString& how)
{
    const auto found = Uploads.find(client);
    if (found == Uploads.end())
        return;
    const TUpload& upload = found->second;
    QString end = how;
    // A fault not made good by a later block comes before the reason, as in "Block 4 abgelehnt,
    // Reset".
    if (!upload.LastFault.isEmpty())
        end = upload.LastFault + QStringLiteral(", ") + how;
    // The line carries the time the upload began, so it can be earlier than that of lines already
    // written.
    Say(upload.Who, upload.Began,
        QStringLiteral("Laden %1 Bytes in %2, SHA-256 %3, Ende: %4")
            .arg(upload.Bytes)
            .arg(upload.Blocks == 1 ? QStringLiteral("1 Block") : QStringLiteral("%1 Blöcken").arg(upload.Blocks))
            .arg(QString::fromLatin1(upload.Hash->result().toHex()), end));
    // Must stay last: upload refers into this entry, and how may be its own Ending.
    Uploads.erase(found);
}

void TActivityLog::Say(const TQbpHolder& who, const QDateTime& when, const QString& what) const
{
    // The C locale keeps the digits of the date the same on every system.
    const QString line = QStringLiteral("%1 %2: %3")
                             .arg(QLocale::c().toString(when, QStringLiteral("yyyy-MM-dd HH:mm:ss")), WhoText(who), what);
    // A Write function that is set takes the line in place of stderr.
    if (Write) {
        Write(line);
        return;
    }
    std::fprintf(stderr, "qbp-server: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
