#pragma once

// TFileWatch: one file on disk, followed as it is rebuilt, without spending
// anything while nothing changes.

#include "watch/SettleRule.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// What is at the path now.
TFileLook LookAt(const QString& path);

// Said when the folder of a watched file has gone: the watch is over.
QString WatchedFolderGoneText(const QString& folder);

// Watches the file's folder as well as the file: an editor that renames a
// new file over the old one, or a build that deletes the file and makes it
// again, leaves a watch on the file alone watching nothing. A change is
// reported once it has settled (SettleRule.h), so a file written in pieces
// is reported once, complete. The system tells of changes (inotify on
// Linux): while nothing changes, no timer runs; one runs only while a change
// settles.
class TFileWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultSettleMs = 200;

    explicit TFileWatch(QObject* parent = nullptr);

    void SetSettleMs(int ms) { SettleMs = ms; }

    // Watches path from now on; taken is the look of what the caller has
    // read of it, so that a change since then is reported too. False, with
    // the reason in German in *error, when its folder does not exist or
    // cannot be watched. Another path watched before is let go.
    bool Watch(const QString& path, const TFileLook& taken, QString* error);
    void Stop();

    QString Path() const { return Watched; }
    // The look of the change reported last, or the one the watch began with:
    // a file that looks otherwise now is a change on its way.
    const TFileLook& Settled() const { return Taken; }
    // A change waits for its settle time.
    bool Settling() const { return Settle.isActive(); }

signals:
    // A settled change: look says what the path holds now, a file (read it
    // to know whether its bytes changed: a file touched without change is a
    // change too), nothing (it vanished), a folder or something else.
    void Changed(const TFileLook& look);
    // The folder has been removed or moved away: the watch has ended.
    void FolderGone(const QString& folder);

private:
    void FolderChanged();
    void FileChanged();
    // Puts the system's watch on the file at the path now, which may be
    // another than the one watched before (renamed over, made again).
    void FollowFile();
    void Look();

    QFileSystemWatcher System;
    QTimer Settle;
    QString Watched;
    QString Folder;
    int SettleMs = DefaultSettleMs;
    TFileLook Taken;
    TFileLook Seen;
    QElapsedTimer SeenSince;
};
