#pragma once

#include "cli/K7Load.h"
#include "rules/ByteArray.h"
#include "watch/FileWatch.h"

#include <QJsonObject>
#include <QString>
#include <QTimer>

class QEventLoop;

// k7load --watch: the file loaded now, then each new build of it once it has
// settled on disk, through one connection to the server for the whole watch
// (one login through ssh), each load as k7load's own: the file's checks, the
// upload and, with --run, the start. A build with the bytes the telephone
// took whole last time is not sent again; a new build during an upload ends
// it and follows it, the newest only. The server's end or the connection's
// loss is said and the watch goes on: the next build connects afresh,
// starting a server as k7load does, or with --no-start waiting until one runs.
// It ends with a quit signal (as k7load ends with one) or when the file's
// folder goes.
class TK7Watch : public TK7Load {
    Q_OBJECT
public:
    explicit TK7Watch(TLoadOptions options, QObject* parent = nullptr);

    // Watches until the end; the exit code: 128 and the quit signal's number,
    // or 2 when the folder has gone or cannot be watched.
    int Watch();
    // A quit signal: the load under way ends as k7load's does, and the watch.
    void Quit(int signalNumber);

signals:
    // What the watch itself says: its start, a server gone between loads, its end.
    void Said(const QString& text);
    // One build taken: its line (the window's words and figures; failed when
    // it did not load) and its JSON object.
    void BuildEnded(const QString& line, bool failed, const QJsonObject& json);

private:
    void NewBuild(const TFileLook& look);
    // A new build ends the upload under way once its blocks are going.
    void SupersedeUpload();
    void LoadBuild();
    // A load that ends nothing (superseded) has no exit code in its object.
    void Report(const QString& outcomeName = QString(), bool ends = true);
    void ServerLost(const QString& text);
    bool ServerBack();

    TFileWatch Files;
    QEventLoop* Idle = nullptr;
    bool BuildWaits = false;
    bool Superseding = false;
    bool WaitingForServer = false;
    bool ServerLossSaid = false;
    QTimer ServerRetry;
    QString FolderGone;
    TByteArray LoadedWhole;
};
