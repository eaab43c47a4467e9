// What qbp-server holds for its clients over many short lives: 2,000 cycles
// of a client that queues blocks behind a busy line, drops them, queues more
// (dropped on arrival), closes its channel and disconnects. Prints the
// server's resident memory and open descriptors as the cycles go; both
// should stay flat.

#include "QbpRawClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstdio>

namespace {

constexpr int Cycles = 2000;
constexpr int BlocksPerTurn = 8;
constexpr int BlockBytes = 8000;

qint64 ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

int OpenDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

bool IsTrue(const std::optional<TQbpResult>& result)
{
    return result && !result->Failed && result->Value == QbpTrue;
}

QByteArray Block(int k)
{
    return QByteArray::fromHex("1201") + char(0) + char(0x08 + k) + char(0) + QByteArray(BlockBytes, char(k));
}

// Waits until the server counts that many connections: the ones before have gone.
void Settle(TRawClient& watcher, int clients)
{
    const QString expected = QStringLiteral("clients=%1\n").arg(clients);
    if (!QTest::qWaitFor([&] {
            const auto state = watcher.Call(TQbpOperation::LineState);
            return state && QString::fromUtf8(state->Data).contains(expected);
        }, 10000))
        qFatal("the server did not let its clients go");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("bench-hold-%1").arg(QCoreApplication::applicationPid());
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qbp-server")),
                 {QStringLiteral("--name"), name, QStringLiteral("--fresh"), QStringLiteral("--timeout"), QStringLiteral("600000")});
    if (!server.waitForStarted())
        qFatal("qbp-server did not start");
    TRawClient watcher;
    if (!QTest::qWaitFor([&] { return watcher.Open(name); }, 10000) || !watcher.Hello())
        qFatal("qbp-server does not answer");
    // Nothing answers on channel 5: this request holds the line for the
    // whole run, so every block waits, dropped or not, as behind a slow line.
    TRawClient busy;
    if (!busy.Open(name) || !busy.Hello() || !IsTrue(busy.Call(TQbpOperation::OpenChannel, QByteArray(1, '\x05')))
        || !IsTrue(busy.Call(TQbpOperation::SendCommand, QByteArray(1, '\x01'))))
        qFatal("the line could not be made busy");

    const qint64 pid = server.processId();
    Settle(watcher, 2);
    std::printf("qbp-server over %d cycles of queue (%d blocks of %d bytes), drop, queue again, close, disconnect\n",
                Cycles, BlocksPerTurn, BlockBytes);
    std::printf("%8s %14s %12s\n", "cycles", "memory (KiB)", "descriptors");
    std::printf("%8d %14lld %12d\n", 0, static_cast<long long>(ResidentKiB(pid)), OpenDescriptors(pid));
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
        TRawClient client;
        if (!client.Open(name) || !client.Hello() || !IsTrue(client.Call(TQbpOperation::OpenChannel, QByteArray(1, '\0'))))
            qFatal("cycle %d: no channel", cycle);
        // All at once, as a far client sends them; the last result answers for all.
        QByteArray calls;
        std::uint32_t id = 1000;
        for (int k = 0; k < BlocksPerTurn; ++k)
            calls += EncodeCall({++id, std::uint8_t(TQbpOperation::QueueBlock), QueueBlockArgument(Block(k), k == 0)});
        calls += EncodeCall({++id, std::uint8_t(TQbpOperation::DropQueued), {}});
        for (int k = 0; k < BlocksPerTurn; ++k)
            calls += EncodeCall({++id, std::uint8_t(TQbpOperation::QueueBlock), QueueBlockArgument(Block(k), false)});
        client.Send(calls);
        client.Call(TQbpOperation::CloseChannel);
        client.Socket.abort();
        if (cycle % 250 == 0) {
            Settle(watcher, 2);
            std::printf("%8d %14lld %12d\n", cycle, static_cast<long long>(ResidentKiB(pid)), OpenDescriptors(pid));
            std::fflush(stdout);
        }
    }
    server.terminate();
    server.waitForFinished();
    return 0;
}
