#include "server/Transcript.h"

#include "rules/ErrorText.h"
#include "rules/SystemError.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int HeadBytes = 12;
constexpr int TailBytes = TTranscriptBlock::MaxShown - HeadBytes;
// How long the end of the program waits for the file to take what is left.
constexpr std::chrono::milliseconds StopWait(2000);

QString Hex(const char* bytes, int length)
{
    return QString::fromLatin1(QByteArray::fromRawData(bytes, length).toHex(' ').toUpper());
}

} // namespace

TTranscriptBlock TranscriptBlock(const QByteArray& bytes)
{
    TTranscriptBlock block;
    block.Size = bytes.size();
    if (bytes.size() <= TTranscriptBlock::MaxShown) {
        block.ShownLength = int(bytes.size());
        std::copy_n(bytes.constData(), bytes.size(), block.Shown.begin());
    } else {
        block.ShownLength = TTranscriptBlock::MaxShown;
        std::copy_n(bytes.constData(), HeadBytes, block.Shown.begin());
        std::copy_n(bytes.constData() + bytes.size() - TailBytes, TailBytes, block.Shown.begin() + HeadBytes);
    }
    return block;
}

QString FormatTranscriptBlock(const TTranscriptBlock& block)
{
    if (block.Size == 0)
        return QStringLiteral("(leer)");
    if (block.Size == block.ShownLength)
        return Hex(block.Shown.data(), block.ShownLength);
    return QStringLiteral("%1 ... %2 (%3 Bytes)")
        .arg(Hex(block.Shown.data(), HeadBytes), Hex(block.Shown.data() + HeadBytes, TailBytes))
        .arg(block.Size);
}

QString FormatTranscriptLine(const TTranscriptEntry& entry)
{
    QString answer;
    switch (entry.Answer) {
    case TTelephoneAnswer::Reply: answer = FormatTranscriptBlock(entry.Reply); break;
    case TTelephoneAnswer::Silent: answer = QStringLiteral("keine Antwort"); break;
    case TTelephoneAnswer::NoReplyExpected: answer = QStringLiteral("keine Antwort erwartet"); break;
    }
    return QStringLiteral("%1 | Client %2 | Kanal %3 | %4 | %5 | %6 ms")
        .arg(QDateTime::fromMSecsSinceEpoch(entry.BeginMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
        .arg(entry.Client)
        .arg(entry.Channel)
        .arg(FormatTranscriptBlock(entry.Request), answer)
        .arg(double(entry.Duration.count()) / 1e6, 0, 'f', 3);
}

// The thread that writes to the file, and what it shares with the line. It
// holds the lock only to take the waiting lines, never while it writes.
struct TTranscript::TWriter {
    QFile File;
    std::mutex Lock;
    std::condition_variable Wake;     // lines are waiting, or the end has come
    std::condition_variable Changed;  // the writer is idle, or has finished
    std::deque<TTranscriptEntry> Waiting;
    std::uint64_t Unreported = 0;     // dropped lines the file has not been told of
    std::atomic<std::uint64_t> Dropped {0};
    bool Writing = false;
    bool Stop = false;
    bool Finished = false;
    std::thread Thread;

    void Run();
};

void TTranscript::TWriter::Run()
{
    std::unique_lock lock(Lock);
    while (true) {
        Wake.wait(lock, [this] { return Stop || !Waiting.empty(); });
        if (Waiting.empty())
            break;
        const std::deque<TTranscriptEntry> batch = std::exchange(Waiting, {});
        // Lines are dropped only while the queue is full, that is after
        // every line of this batch and before any later one.
        const std::uint64_t unreported = std::exchange(Unreported, 0);
        Writing = true;
        lock.unlock();
        QByteArray text;
        for (const TTranscriptEntry& entry : batch)
            text += FormatTranscriptLine(entry).toUtf8() + '\n';
        if (unreported > 0)
            text += QStringLiteral("... %1 Zeilen ausgelassen\n").arg(unreported).toUtf8();
        const bool written = File.write(text) == text.size();
        lock.lock();
        Writing = false;
        if (!written) {
            Unreported += unreported + batch.size();
            Dropped += batch.size();
        }
        Changed.notify_all();
    }
    Finished = true;
    Changed.notify_all();
}

TTranscript::TTranscript(QObject* parent)
    : QObject(parent)
{
}

TTranscript::~TTranscript()
{
    if (!Writer)
        return;
    std::unique_lock lock(Writer->Lock);
    Writer->Stop = true;
    Writer->Wake.notify_one();
    const bool finished = Writer->Changed.wait_for(lock, StopWait, [this] { return Writer->Finished; });
    lock.unlock();
    // A file that takes nothing more (a pipe nobody reads) must not hold up
    // the end of the program: its writer is left to end with the process.
    if (finished)
        Writer->Thread.join();
    else
        Writer->Thread.detach();
}

bool TTranscript::OpenFile(const QString& fileName, QString* error)
{
    if (Writer) {
        *error = QStringLiteral("Die Mitschrift wird schon in eine Datei geschrieben");
        return false;
    }
    auto writer = std::make_shared<TWriter>();
#ifdef Q_OS_UNIX
    // Opened without waiting, so that a pipe without a reader is refused
    // rather than stalling the start; writing then waits in the writer.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("Die Mitschrift \"%1\" kann nicht geöffnet werden: %2")
                     .arg(fileName, SystemErrorText(errno));
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The descriptor appends by itself; QFile's Append would seek, which a pipe refuses.
    const bool opened = writer->File.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    if (!opened)
        ::close(fd);
#else
    writer->File.setFileName(fileName);
    const bool opened = writer->File.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
#endif
    if (!opened) {
        *error = QStringLiteral("Die Mitschrift \"%1\" kann nicht geöffnet werden: %2")
                     .arg(fileName, writer->File.errorString());
        return false;
    }
    // The thread shares the writer, so that one left behind at the end
    // still has it.
    writer->Thread = std::thread([shared = writer] { shared->Run(); });
    Writer = std::move(writer);
    return true;
}

void TTranscript::Begin(std::uint64_t client, int channel, const QByteArray& request)
{
    PendingStart = std::chrono::steady_clock::now();
    Pending = {};
    Pending.BeginMs = QDateTime::currentMSecsSinceEpoch();
    Pending.Client = client;
    Pending.Channel = channel;
    Pending.Request = TranscriptBlock(request);
}

void TTranscript::Finish(const TTelephoneAnswer& answer)
{
    Pending.Answer = answer.Kind;
    Pending.Reply = TranscriptBlock(answer.Bytes);
    Pending.Duration = std::chrono::steady_clock::now() - PendingStart;
    Record(std::move(Pending));
}

void TTranscript::Record(TTranscriptEntry entry)
{
    Kept.push_back(entry);
    ++RecordedCount;
    if (Kept.size() > std::size_t(ViewLines))
        Kept.pop_front();
    if (Writer) {
        const std::lock_guard lock(Writer->Lock);
        if (Writer->Waiting.size() >= std::size_t(WaitingLines)) {
            ++Writer->Unreported;
            ++Writer->Dropped;
        } else {
            Writer->Waiting.push_back(std::move(entry));
            Writer->Wake.notify_one();
        }
    }
    emit Recorded();
}

QStringList TTranscript::RecentLines() const
{
    QStringList lines;
    lines.reserve(qsizetype(Kept.size()));
    for (const TTranscriptEntry& entry : Kept)
        lines << FormatTranscriptLine(entry);
    return lines;
}

QByteArray TTranscript::LinesAfter(std::uint64_t seen, qsizetype maxBytes, std::uint64_t* last) const
{
    const std::uint64_t first = RecordedCount - Kept.size(); // the count before the oldest kept
    QByteArray lines;
    std::uint64_t given = std::max(seen, first);
    for (std::uint64_t next = given; next < RecordedCount; ++next) {
        const QByteArray line = FormatTranscriptLine(Kept[std::size_t(next - first)]).toUtf8() + '\n';
        if (lines.size() + line.size() > maxBytes)
            break;
        lines += line;
        given = next + 1;
    }
    *last = std::min(given, RecordedCount);
    return lines;
}

std::uint64_t TTranscript::DroppedLines() const
{
    return Writer ? Writer->Dropped.load() : 0;
}

bool TTranscript::Flush(int timeoutMs)
{
    if (!Writer)
        return true;
    std::unique_lock lock(Writer->Lock);
    return Writer->Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return Writer->Waiting.empty() && !Writer->Writing; });
}

QString TranscriptStateLines(const TTranscript* transcript)
{
    if (!transcript)
        return {};
    return QStringLiteral("transcriptfile=%1\ntranscriptdropped=%2\n")
        .arg(transcript->WritesFile() ? 1 : 0)
        .arg(transcript->DroppedLines());
}
