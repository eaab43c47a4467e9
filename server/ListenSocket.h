#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class QLocalServer;

// The socket a server listens on. Servers of one name make it one at a time:
// each holds a lock file beside it while it probes for a running server,
// clears what a crashed one left and binds. And a server removes at its end
// only the socket it made, never one that another server put in its place.
class TListenSocket {
public:
    TListenSocket();
    ~TListenSocket();

    // False, with the reason in German, when a server answers under the
    // name, something other than a socket is in its place, or the socket
    // cannot be made.
    bool Listen(const QString& serverName, QString* error);

    // The listening server; null before Listen and after Close.
    QLocalServer* Server() const { return Listener.get(); }

    // Stops listening and removes the socket, if it is still the one made here.
    void Close();

    // How long a server waits for another one to finish starting.
    static constexpr int LockWaitMs = 10000;

private:
    std::unique_ptr<QLocalServer> Listener;
    QString Path;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
};
