#pragma once

// Starting a local qbp-server for a program that found none, and waiting for
// it to answer: the loader's link, k7load and the bridge start it alike.
//
// The server starts as a background process of its own: in a session of its
// own (setsid), its standard input and output /dev/null, its standard error
// in the log beside its socket (QbpServerFile "log", appended to, so that
// what the servers of that name did before stays; over 1 MiB it moves
// aside to "<log>.1" at a start), and no other descriptor of its starter. So a script's
// $(k7load ...) ends when k7load ends, not when the server does, and the
// server outlives a closed terminal.

#include <QByteArray>
#include <QString>
#include <functional>

// The qbp-server to start: the one in ownFolder (the build folder, or an
// installed bin folder beside the program), else the one on the search path.
QString FindServerProgram(const QString& ownFolder);

// The last line a qbp-server wrote to its standard error (a log, or what ssh
// passed on), without the program's name in front: the reason it gives.
QString LastServerMessage(const QByteArray& output);
// The same of a log file, of what was written from the offset on; empty
// when it cannot be read.
QString LastLogLine(const QString& logPath, qint64 from);


class TServerStart {
public:
    // How often the waiting program looks, and for how long at most when it
    // sets no bound of its own.
    static constexpr int PollMs = 10;
    static constexpr int WaitMs = 15000;

    // Starts "program --name NAME --auto-exit". Throws std::runtime_error,
    // with the reason in German, when it cannot: the program missing (named
    // beside this program's own when besideThis), not a program, or the
    // system refusing to run it.
    TServerStart(const QString& program, bool besideThis, const QString& serverName, const QString& socketName);

    enum TLook {
        Waiting,
        Answered, // answers() said so
        Ended,    // the started server ended, and none answers: EndedText
    };
    // Looks once: whether a server answers (answers() tries to connect) and
    // whether the started one has ended. Of servers started at the same
    // moment, one serves and the others end: one that ended is asked once more.
    TLook Look(const std::function<bool()>& answers) const;

    // What the user reads: the wait under way, a server that ended at once (with the reason it wrote to its log), and one that
    // did not answer in time.
    QString NoticeText() const;
    QString EndedText() const;
    QString OverdueText() const;

    qint64 ProcessId() const { return Pid; }

private:
    QString ServerName;
    QString LogPath;
    qint64 LogStart = 0; // where this start's lines begin in the log
    qint64 Pid = 0;
};
