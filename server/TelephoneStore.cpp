/*
 * Saves the telephone's state in the background and restores it at the start. A change reaches
 * Schedule through the StateChanged callback and starts a timer; WriteNow then puts a snapshot
 * into the writer's single slot, and the writer thread stores it and reports the outcome back to
 * the store's thread. The writer's lock guards the slot and the Writing and Stop flags. Load and
 * Written keep separate notes, which Message joins for the user.
 */
#include "server/TelephoneStore.h"

#include "rules/ErrorText.h"
#include "rules/SystemError.h"
#include "server/K7Telephone.h"
#include "rules/RegularFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Longer encoded names are replaced by their hash, well below the 255 bytes
// a file name may have.
constexpr int MaxEncodedName = 200;
// How long the end waits for a disk that does not take the last state.
constexpr std::chrono::seconds FlushWait(10);

// A name for the refused file beside it that nothing has yet.
QString AsidePath(const QString& path)
{
    const QString base = path + QStringLiteral(".defekt-")
                       + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    // exists() follows links and is false for a dangling one, hence the second test. If the plain
    // name is taken within the same second, "-2" is tried, then "-3".
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    return aside;
}

} // namespace

QString TelephoneStatePath(const QString& serverName)
{
    QByteArray name = QUrl::toPercentEncoding(serverName);
    // Each encoded byte takes three characters: 33 letters "ü" of two bytes each give 198 and stay
    // readable, 34 give 204 and become 40 hex digits.
    if (name.size() > MaxEncodedName)
        name = QCryptographicHash::hash(serverName.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QString::fromLatin1(name) + QStringLiteral(".k7telefon"));
}

// The thread that writes, and what it shares with the store: the newest
// state not yet handed to the disk. Older ones it has not begun are
// overwritten; only the newest counts.
struct TTelephoneStore::TWriter {
    QString Path;
    std::mutex Lock;
    std::condition_variable Wake; // a state is waiting, or the end has come
    std::condition_variable Idle; // the writer has nothing left to do
    std::optional<QByteArray> Waiting;
    bool Writing = false;
    bool Stop = false;
    std::thread Thread;
    // Told the outcome of each write, on the store's thread.
    std::function<void(const QString& reason)> Report;

    void Run()
    {
        std::unique_lock lock(Lock);
        while (true) {
            Wake.wait(lock, [this] { return Stop || Waiting; });
            // Stop alone does not end the loop: a state still waiting is written first.
            if (!Waiting)
                break;
            const QByteArray state = *std::exchange(Waiting, std::nullopt);
            Writing = true;
            // The disk is used without the lock, so WriteNow can leave a newer state meanwhile.
            // Writing stays true, or Flush would take the empty slot for finished work.
            lock.unlock();
            QString reason;
            if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
                reason = QStringLiteral("Der Ordner kann nicht angelegt werden");
            else
                WriteRegularFile(Path, state, &reason);
            Report(reason);
            lock.lock();
            Writing = false;
            Idle.notify_all();
        }
    }
};

TTelephoneStore::TTelephoneStore(TK7Telephone& telephone, const QString& path, QObject* parent)
    : QObject(parent), Telephone(telephone), FilePath(path), Writer(std::make_shared<TWriter>())
{
    Coalesce.setSingleShot(true);
    Coalesce.setInterval(CoalesceMs);
    connect(&Coalesce, &QTimer::timeout, this, &TTelephoneStore::WriteNow);
    Telephone.StateChanged = [this] { Schedule(); };
    Writer->Path = path;
    Writer->Report = [this](const QString& reason) {
        // This runs on the writer's thread, so the outcome is queued to the store's thread, where
        // the notes can be changed without a lock.
        QMetaObject::invokeMethod(this, [this, reason] { Written(reason); }, Qt::QueuedConnection);
    };
    Writer->Thread = std::thread([writer = Writer.get()] { writer->Run(); });
}

TTelephoneStore::~TTelephoneStore()
{
    Flush();
    // The telephone outlives the store, and the callback captures this store, so it must be taken
    // back.
    Telephone.StateChanged = nullptr;
    {
        std::lock_guard lock(Writer->Lock);
        Writer->Stop = true;
        Writer->Wake.notify_one();
    }
    Writer->Thread.join();
}

void TTelephoneStore::Load()
{
    const QFileInfo info(FilePath);
    // No file is the normal first start and needs no message. A dangling link is not taken for
    // that: it goes on to be refused below.
    if (!info.exists() && !info.isSymLink())
        return;
    QString reason;
    QByteArray bytes;
    if (!info.isFile()) {
        reason = QStringLiteral("Das ist keine gewöhnliche Datei");
    } else {
        QFile file(FilePath);
        errno = 0;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        else
            reason = SystemErrorText(errno);
    }
    if (reason.isEmpty() && Telephone.RestoreState(bytes, &reason))
        return;
    const QString refused = QStringLiteral("Der gespeicherte Zustand des K7-Telefons \"%1\" wurde nicht übernommen: %2.")
                                .arg(QDir::toNativeSeparators(FilePath), reason);
    const QString aside = AsidePath(FilePath);
    // rename(2) itself: QFile::rename would copy what it cannot rename.
    if (QDir().rename(FilePath, aside)) {
        Tell(LoadNote, refused + QStringLiteral(" Die Datei liegt jetzt unter \"%1\"; das Telefon beginnt frisch.")
                                 .arg(QDir::toNativeSeparators(aside)));
        Schedule();
    } else {
        Writable = false;
        Tell(LoadNote, refused + QStringLiteral(" Sie lässt sich nicht beiseitelegen und bleibt, wie sie ist; das Telefon "
                                            "beginnt frisch, und sein Zustand wird in diesem Lauf nicht gespeichert."));
    }
}

void TTelephoneStore::StartFresh()
{
    Schedule();
}

void TTelephoneStore::Schedule()
{
    // A running timer is not restarted, so the delay counts from the first change: changes at 0,
    // 100 and 200 ms share one write at about 250 ms, and steady changes cannot put it off.
    if (Writable && !Coalesce.isActive())
        Coalesce.start();
}

void TTelephoneStore::WriteNow()
{
    Coalesce.stop();
    std::lock_guard lock(Writer->Lock);
    // The snapshot is taken on the caller's thread, so the writer works on finished bytes and does
    // not touch the telephone. It replaces a state still waiting.
    Writer->Waiting = Telephone.SaveState();
    Writer->Wake.notify_one();
}

void TTelephoneStore::Flush()
{
    if (Coalesce.isActive())
        WriteNow();
    std::unique_lock lock(Writer->Lock);
    // Both conditions are needed: the slot is already empty while its state is being written. The
    // wait gives up after FlushWait, and the caller is not told.
    Writer->Idle.wait_for(lock, FlushWait, [this] { return !Writer->Waiting && !Writer->Writing; });
}

void TTelephoneStore::Written(const QString& reason)
{
    // A successful write clears WriteNote alone; a refused file's LoadNote stays.
    Tell(WriteNote, reason.isEmpty() ? QString()
                                     : QStringLiteral("Der Zustand des K7-Telefons kann nicht in \"%1\" gespeichert "
                                                      "werden: %2.")
                                           .arg(QDir::toNativeSeparators(FilePath), reason));
}

QString TTelephoneStore::Message() const
{
    if (LoadNote.isEmpty() || WriteNote.isEmpty())
        return LoadNote + WriteNote;
    return LoadNote + QLatin1Char('\n') + WriteNote;
}

void TTelephoneStore::Tell(QString& note, const QString& text)
{
    // A disk that fails the same way at each write is reported once, not every time.
    if (note == text)
        return;
    note = text;
    if (!text.isEmpty())
        std::fprintf(stderr, "qbp-server: %s\n", text.toLocal8Bit().constData());
    emit MessageChanged(Message());
}
