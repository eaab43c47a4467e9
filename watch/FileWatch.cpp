#include "watch/FileWatch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TFileLook LookAt(const QString& path)
{
    const QFileInfo info(path);
    TFileLook look;
    if (!info.exists())
        return look;
    look.Kind = info.isFile() ? TFileLook::File : info.isDir() ? TFileLook::Folder : TFileLook::Other;
    look.Size = info.size();
    look.ModifiedMs = info.lastModified().toMSecsSinceEpoch();
    look.ChangedMs = info.metadataChangeTime().toMSecsSinceEpoch();
    // Opened to know: the permission bits do not say what this process may
    // read (a process that reads as another user, access lists).
    if (look.Kind == TFileLook::File) {
        QFile file(path);
        look.Readable = file.open(QIODevice::ReadOnly);
    }
    return look;
}

QString WatchedFolderGoneText(const QString& folder)
{
    return QStringLiteral("Der Ordner \"%1\" ist entfernt worden").arg(QDir::toNativeSeparators(folder));
}

TFileWatch::TFileWatch(QObject* parent)
    : QObject(parent)
{
    Settle.setSingleShot(true);
    connect(&Settle, &QTimer::timeout, this, &TFileWatch::Look);
    connect(&System, &QFileSystemWatcher::directoryChanged, this, &TFileWatch::FolderChanged);
    connect(&System, &QFileSystemWatcher::fileChanged, this, &TFileWatch::FileChanged);
}

bool TFileWatch::Watch(const QString& path, const TFileLook& taken, QString* error)
{
    Stop();
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("Den Ordner \"%1\" gibt es nicht").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (!System.addPath(folder)) {
        *error = QStringLiteral("Der Ordner \"%1\" kann nicht beobachtet werden").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    Watched = info.absoluteFilePath();
    Folder = folder;
    Taken = taken;
    Seen = taken;
    SeenSince.start();
    FollowFile();
    Look();
    return true;
}

void TFileWatch::Stop()
{
    Settle.stop();
    if (!System.files().isEmpty())
        System.removePaths(System.files());
    if (!System.directories().isEmpty())
        System.removePaths(System.directories());
    Watched.clear();
    Folder.clear();
}

// Something in the folder was made, removed or renamed: the file may be
// another one now.
void TFileWatch::FolderChanged()
{
    if (Watched.isEmpty())
        return;
    FollowFile();
    Look();
}

void TFileWatch::FileChanged()
{
    if (Watched.isEmpty())
        return;
    // The system's watch ends with the file it was on (removed, renamed over).
    if (!System.files().contains(Watched))
        FollowFile();
    Look();
}

void TFileWatch::FollowFile()
{
    if (System.files().contains(Watched))
        System.removePath(Watched);
    // A folder in the file's place is not watched itself: the folder above
    // tells when it goes. Nor is a file that may not be read, which the
    // system refuses to watch: the folder tells when its permissions change.
    QFile file(Watched);
    if (QFileInfo(Watched).isFile() && file.open(QIODevice::ReadOnly))
        System.addPath(Watched);
}

void TFileWatch::Look()
{
    if (!QFileInfo(Folder).isDir()) {
        const QString folder = Folder;
        Stop();
        emit FolderGone(folder);
        return;
    }
    // A folder renamed away and made again is watched anew.
    if (!System.directories().contains(Folder))
        System.addPath(Folder);
    const TFileLook now = LookAt(Watched);
    if (now != Seen) {
        Seen = now;
        SeenSince.start();
    }
    const TSettleStep step = NextSettleStep(Taken, Seen, SeenSince.elapsed(), SettleMs);
    switch (step.Action) {
    case TSettleStep::Rest:
        Settle.stop();
        break;
    case TSettleStep::Wait:
        Settle.start(step.WaitMs);
        break;
    case TSettleStep::Take:
        Settle.stop();
        Taken = Seen;
        emit Changed(Seen);
        break;
    }
}
