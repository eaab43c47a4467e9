#pragma once

#include "server/K7Telephone.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>

// A block as the transcript shows it: whole up to 16 bytes, else its first
// 12 and last 4 bytes and its length. Kept in place, so that recording an
// exchange allocates nothing for it.
struct TTranscriptBlock {
    static constexpr int MaxShown = 16;
    std::array<char, MaxShown> Shown {};
    int ShownLength = 0;
    qsizetype Size = 0;
};

TTranscriptBlock TranscriptBlock(const QByteArray& bytes);

// The block in hex, a long one shortened in the middle:
// "12 01 00 08 00 53 4B 37 50 52 47 0A ... 6B 72 79 80 (256 Bytes)";
// "(leer)" for none.
QString FormatTranscriptBlock(const TTranscriptBlock& block);

// One exchange on the line, as the transcript keeps it.
struct TTranscriptEntry {
    qint64 BeginMs = 0; // when the request went on the line, ms since the epoch
    std::uint64_t Client = 0;
    int Channel = 0;
    TTranscriptBlock Request;
    TTelephoneAnswer::TKind Answer = TTelephoneAnswer::Silent;
    TTranscriptBlock Reply;
    std::chrono::nanoseconds Duration {0};
};

// One line per exchange: local time, client, channel, request, answer (or
// "keine Antwort", "keine Antwort erwartet") and how long the line took:
// "2025-01-31 12:00:00.123 | Client 2 | Kanal 0 | 01 | 06 4B 34 35 35 ... | 0.052 ms".
QString FormatTranscriptLine(const TTranscriptEntry& entry);

// The transcript of the line: the last ViewLines exchanges kept for the
// server's dialog, and, once a file is open, every line appended to it by a
// thread of its own. The line never waits for the disk: while WaitingLines
// lines are waiting for it, further ones are dropped, and so are lines the
// file does not take (a full disk); the file then says how many, as soon as
// it takes a line again.
class TTranscript : public QObject {
    Q_OBJECT
public:
    static constexpr int ViewLines = 500;
    static constexpr int WaitingLines = 2000;

    explicit TTranscript(QObject* parent = nullptr);
    ~TTranscript() override;

    // Appends to the file from now on; false, with the reason, when it cannot
    // be opened for writing. A pipe that nobody reads is refused, not waited for.
    bool OpenFile(const QString& fileName, QString* error);

    // The server's hooks: an exchange goes on the line, and its end.
    void Begin(std::uint64_t client, int channel, const QByteArray& request);
    void Finish(const TTelephoneAnswer& answer);

    void Record(TTranscriptEntry entry);

    const std::deque<TTranscriptEntry>& Recent() const { return Kept; }
    QStringList RecentLines() const;
    // How many exchanges were recorded since the start.
    std::uint64_t Count() const { return RecordedCount; }
    // The kept lines after the first `seen` of all recorded, oldest first,
    // as many as fit maxBytes of UTF-8 with their line feeds; *last: the
    // count of the last line given (seen when none is).
    QByteArray LinesAfter(std::uint64_t seen, qsizetype maxBytes, std::uint64_t* last) const;

    bool WritesFile() const { return Writer != nullptr; }

    // Lines that the file did not get.
    std::uint64_t DroppedLines() const;

    // Waits at most timeoutMs until every line recorded so far is written or
    // dropped; true when that is so.
    bool Flush(int timeoutMs);

signals:
    // A new exchange, the last of Recent().
    void Recorded();

private:
    struct TWriter;

    std::shared_ptr<TWriter> Writer;
    std::deque<TTranscriptEntry> Kept;
    std::uint64_t RecordedCount = 0;
    TTranscriptEntry Pending;
    std::chrono::steady_clock::time_point PendingStart;
};

// The state's lines of the transcript's file (LineState): whether there is
// one, and how many lines it missed; none without a transcript.
QString TranscriptStateLines(const TTranscript* transcript);
