#pragma once

// For tests that talk to a real qbp-server: each test gets a server name of
// its own, so tests may run side by side.

#include "link/QBP_Server_TLB.h"
#include "protocol/Holders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTemporaryDir>
#include <memory>

inline QString QbpServerProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qbp-server"));
}

inline QString UniqueServerName(const QString& prefix)
{
    static int count = 0;
    return QStringLiteral("%1-%2-%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++count);
}

// Whether a server answers under that name; a probe, not a client.
[[nodiscard]] inline bool ServerAnswers(const QString& serverName)
{
    QLocalSocket probe;
    probe.connectToServer(QbpSocketName(serverName));
    return probe.waitForConnected(1000);
}

// Starts qbp-server under that name with those options, as a process of the
// test's own (so that the test can end it), and waits until it answers.
[[nodiscard]] inline bool StartQbpServer(QProcess& server, const QString& serverName, const QStringList& options,
                                         int waitMs = 20000)
{
    server.start(QbpServerProgram(), QStringList{QStringLiteral("--name"), serverName} + options);
    if (!server.waitForStarted(waitMs))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!ServerAnswers(serverName)) {
        if (clock.elapsed() > waitMs || server.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A second client of the same server, as another QBP program would be.
inline std::unique_ptr<TQBP_AutoServ> OtherClient(const QString& serverName)
{
    auto link = std::make_unique<TQBP_AutoServ>();
    link->ServerName = serverName;
    link->ServerProgram = QbpServerProgram();
    return link;
}

// The simulated telephone's 32 KiB of RAM.
// Whether the link connects now; for a wait until a server answers.
[[nodiscard]] inline bool Connects(TQBP_AutoServ& link)
{
    try {
        link.Connect();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

[[nodiscard]] inline QByteArray TelephoneRam(TQBP_AutoServ& link)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ram.bin"));
    link.SaveRam(path);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a client is told while another holds the channel (the same account
// too): the holder as the server's state names it, read through a link.
[[nodiscard]] inline QString ChannelHolderText(TQBP_AutoServ& link, int channel)
{
    for (const TQbpHolder& holder : ReadHolders(QbpStateValues(link.LineState())))
        if (holder.Channel == channel)
            return ChannelTakenText(holder);
    return {};
}

// A channel held by another program of the user's. The link's calls do not
// wait; these wait for what the server says. True when the server opened
// the channel to this link.
inline bool OpenedChannel(TQBP_AutoServ& link, std::uint8_t channel)
{
    QSignalSpy answered(&link, &TDeviceLink::OnChannel);
    const TRequestId request = link.OpenChannel(channel);
    const bool came = QTest::qWaitFor([&] { return !answered.isEmpty(); }, 10000);
    return came && answered.first().at(1).toULongLong() == request && answered.first().at(2).toBool();
}

// The channel let go of: a service call after it is answered only once the
// server has done it.
inline void ClosedChannel(TQBP_AutoServ& link)
{
    link.CloseChannel();
    (void)link.LineState();
}

// Whether the channel is free: this link opens it and lets it go again.
inline bool ChannelFreeFor(TQBP_AutoServ& link, std::uint8_t channel)
{
    if (!OpenedChannel(link, channel))
        return false;
    ClosedChannel(link);
    return true;
}
