#pragma once

// What the server's log (its standard error) says of the telephone's use, so
// that a lab can see who loaded what: one line per upload, start, reset and
// power-off, with who did it, when, and how it ended; an upload with what
// the telephone took, its size and SHA-256 (that of the program file when
// it was taken whole):
//
//   2026-12-17 10:42:05 anna auf laptop, k7load: Laden 590 Bytes in 3 Blöcken, SHA-256 9f86…, Ende: Kanal geschlossen
//   2026-12-17 10:42:06 anna auf laptop, k7load: Start angenommen

#include "protocol/Holders.h"
#include "server/K7Telephone.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class TActivityLog {
public:
    // Where each line goes; standard error when not set.
    std::function<void(const QString& line)> Write;

    // An exchange on channel 0 has ended on the line; who is empty when its
    // client has gone.
    void Exchange(std::uint64_t client, const std::optional<TQbpHolder>& who, const QByteArray& request,
                  const TTelephoneAnswer& answer);
    // The client let go of channel 0, or went: its upload has ended. Its
    // request still on the line (onLine, empty for none), when an upload
    // block, may yet be taken: the upload's line waits for its answer.
    void ChannelClosed(std::uint64_t client, const TQbpHolder& who, const QByteArray& onLine);
    void ClientGone(std::uint64_t client, const TQbpHolder& who, const QByteArray& onLine);
    // The line ends: an upload still waiting for its block's answer says
    // that its fate is unknown.
    void LineEnded();

private:
    struct TUpload {
        TQbpHolder Who;
        QDateTime Began;
        qint64 Bytes = 0;
        int Blocks = 0;
        std::unique_ptr<QCryptographicHash> Hash;
        QString LastFault; // how the last block fared, when not acknowledged
        QString Ending;    // how it ended, while its last block is on the line
    };
    TUpload& Upload(std::uint64_t client, const TQbpHolder& who);
    void Ended(std::uint64_t client, const TQbpHolder& who, const QByteArray& onLine, const QString& how);
    void EndUpload(std::uint64_t client, const QString& how);
    void Say(const TQbpHolder& who, const QDateTime& when, const QString& what) const;

    std::map<std::uint64_t, TUpload> Uploads;
};
