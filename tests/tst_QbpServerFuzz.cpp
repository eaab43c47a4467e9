// The real qbp-server under a socket-level fuzz: rounds of many connections
// that send random bytes, mutated frames and valid calls with random
// arguments, all at once or in pieces, and then read, stay or go. After each
// round a well-behaved client must still be served, in order, and the
// server's memory (RSS) and descriptors must stay within bounds. Bounded in
// rounds and in time; the figures are printed.

#include "QbpRawClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <memory>
#include <vector>

namespace {

constexpr int WaitMs = TRawClient::WaitMs;
constexpr int Rounds = 100;
constexpr int ConnectionsPerRound = 12;
constexpr qint64 FuzzBudgetMs = 45000;
// Growth allowed after the first round, which pays for what the server sets
// up once (its dialog, caches). A server held all that it was ever sent
// would pass it within a few rounds. Under AddressSanitizer, freed memory
// waits in a quarantine (16 MiB here) and the allocator keeps what a
// round's peak took, with an eighth more of shadow: the same server shows
// more, without holding more.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 RssGrowthBoundKiB = 64 * 1024;
#else
constexpr qint64 RssGrowthBoundKiB = 32 * 1024;
#endif
constexpr int DescriptorGrowthBound = 2;

QByteArray Byte(int value)
{
    return QByteArray(1, char(value));
}

QByteArray RandomBytes(QRandomGenerator& random, int size)
{
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// A call of any operation, with an argument of a random kind and size.
QByteArray RandomCall(QRandomGenerator& random)
{
    static const std::uint8_t operations[] = {0, 1, 2, 2, 2, 3, 3, 4, 5, 5, 5, 17, 6, 19, 99, 255};
    const std::uint8_t operation = operations[random.bounded(int(std::size(operations)))];
    QByteArray argument;
    switch (random.bounded(6)) {
    case 0: break;
    case 1: argument = Byte(random.bounded(256)); break;
    case 2: argument = Byte(random.bounded(2) ? 0 : random.bounded(256)); break;
    case 3: argument = HelloArgument(random.bounded(3)); break;
    case 4: argument = RandomBytes(random, random.bounded(1, 300)); break;
    default: argument = QByteArray::fromHex("1201000800") + RandomBytes(random, random.bounded(1, 260)); break;
    }
    return EncodeCall({random.generate(), operation, argument});
}

// A frame changed as a fuzzer would: bits flipped, cut, grown, its length
// field or type rewritten.
QByteArray Mutated(QRandomGenerator& random, QByteArray frame)
{
    switch (random.bounded(5)) {
    case 0:
        for (int flip = random.bounded(1, 4); flip > 0; --flip)
            frame[random.bounded(int(frame.size()))] ^= char(1 << random.bounded(8));
        break;
    case 1: frame.truncate(random.bounded(int(frame.size()))); break;
    case 2: frame += RandomBytes(random, random.bounded(1, 20)); break;
    case 3: frame[random.bounded(4)] = char(random.bounded(256)); break;
    default: frame[4] = char(random.bounded(256)); break;
    }
    return frame;
}

// The service calls that change the telephone's settings or write files
// are not fuzzed: a random time-out could hold the line for minutes, a
// random name could write anywhere. The stream is read as the server reads
// it, and such a call becomes LineState.
QByteArray WithoutServiceWrites(QByteArray stream)
{
    TQbpFrameDecoder decoder;
    decoder.Append(stream);
    TQbpFrame frame;
    qsizetype at = 0;
    while (decoder.Next(frame) == TQbpFrameDecoder::FrameReady) {
        const qsizetype operationAt = at + 5 + 4;
        if (frame.Type == TQbpFrameType::Call && frame.Body.size() >= 5
            && (frame.Body.at(4) == char(TQbpOperation::Configure) || frame.Body.at(4) == char(TQbpOperation::SaveRam)))
            stream[operationAt] = char(TQbpOperation::LineState);
        at += 5 + frame.Body.size();
    }
    return stream;
}

// A flood of large blocks on a channel where nothing answers, so that each
// holds the line: what the server may queue for a client and for all of them.
QByteArray FloodStream(QRandomGenerator& random)
{
    QByteArray stream = EncodeCall({1, std::uint8_t(TQbpOperation::Hello), HelloArgument(QbpProtocolVersion)})
                      + EncodeCall({2, std::uint8_t(TQbpOperation::OpenChannel), Byte(5)});
    for (std::uint32_t block = 0; block < 40; ++block)
        stream += EncodeCall({3 + block, std::uint8_t(TQbpOperation::SendBlock), RandomBytes(random, 60000)});
    return stream;
}

// What one connection sends: mostly a greeting first, so that the calls
// behind it are taken, then calls with random arguments; now and then a
// mutated call or noise, which mostly ends the connection there.
QByteArray FuzzStream(QRandomGenerator& random)
{
    if (random.bounded(12) == 0)
        return FloodStream(random);
    QByteArray stream;
    if (random.bounded(8) != 0)
        stream += EncodeCall({1, std::uint8_t(TQbpOperation::Hello), HelloArgument(QbpProtocolVersion)});
    for (int frame = random.bounded(1, 60); frame > 0; --frame) {
        const int kind = random.bounded(40);
        if (kind == 0)
            stream += RandomBytes(random, random.bounded(1, 64));
        else if (kind < 3)
            stream += Mutated(random, RandomCall(random));
        else
            stream += RandomCall(random);
    }
    return WithoutServiceWrites(stream);
}

int FramesIn(const QByteArray& stream)
{
    TQbpFrameDecoder decoder;
    decoder.Append(stream);
    TQbpFrame frame;
    int frames = 0;
    while (decoder.Next(frame) == TQbpFrameDecoder::FrameReady)
        ++frames;
    return frames + (decoder.HasPartialFrame() ? 1 : 0);
}

qint64 RssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int Descriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

} // namespace

class TestQbpServerFuzz : public QObject {
    Q_OBJECT
private:
    QProcess Server;
    QString Name;

    // A client that does everything right: a program upload, a start and a
    // reset, each answered in the order sent.
    void WellBehavedClientIsServed(int round)
    {
        TRawClient client;
        QVERIFY(client.Open(Name));
        QVERIFY2(client.Hello(), qPrintable(QStringLiteral("round %1").arg(round)));
        // Every fuzzing connection is gone before the check, and with it
        // every request it left waiting for the line.
        std::optional<TQbpResult> state;
        QVERIFY(QTest::qWaitFor([&] {
            state = client.Call(TQbpOperation::LineState);
            return state && state->Data.contains("clients=1\n");
        }, WaitMs));
        QVERIFY2(state->Data.contains("waiting=0\n"), state->Data.constData());
        // A fuzzer may have switched the telephone off.
        const auto switchedOn = client.Call(TQbpOperation::Configure, "power=1");
        QVERIFY(switchedOn && !switchedOn->Failed);
        const auto opened = client.Call(TQbpOperation::OpenChannel, Byte(0));
        QVERIFY(opened && !opened->Failed && opened->Value == QbpTrue);
        const QList<QByteArray> requests = {Byte(0x01), QByteArray::fromHex("1201000800") + "SK7PRG",
                                            QByteArray::fromHex("F0000810"), Byte(0xFF)};
        const QList<QByteArray> replies = {"\x06K455-004711", "\x06", "\x06", "\x06"};
        for (const QByteArray& request : requests) {
            const auto sent = client.Call(request.size() == 1 ? TQbpOperation::SendCommand : TQbpOperation::SendBlock,
                                          request);
            QVERIFY(sent && !sent->Failed);
        }
        for (const QByteArray& reply : replies) {
            QVERIFY2(client.NextEvent(), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(client.LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnReceive));
            QCOMPARE(client.LastEvent.Data, reply);
        }
        const auto closed = client.Call(TQbpOperation::CloseChannel);
        QVERIFY(closed && !closed->Failed);
    }

private slots:
    void initTestCase()
    {
        Name = QStringLiteral("tst-qbpserverfuzz-%1").arg(QCoreApplication::applicationPid());
        // A sanitizer build's server keeps freed memory aside; keep that small
        // so that its RSS tells what the server holds.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=16"));
        Server.setProcessEnvironment(environment);
        Server.setProcessChannelMode(QProcess::SeparateChannels);
        Server.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qbp-server")),
                     {QStringLiteral("--name"), Name, QStringLiteral("--timeout"), QStringLiteral("50")});
        QVERIFY(QTest::qWaitFor([&] {
            QLocalSocket probe;
            probe.connectToServer(QbpSocketName(Name));
            return probe.waitForConnected(100) || Server.state() == QProcess::NotRunning;
        }, WaitMs));
        QCOMPARE(Server.state(), QProcess::Running);
    }

    void cleanupTestCase()
    {
        // Ended as a user ends it, so that it takes its socket away.
        Server.terminate();
        if (!Server.waitForFinished(WaitMs)) {
            Server.kill();
            Server.waitForFinished(WaitMs);
        }
        if (QTest::currentTestFailed())
            qInfo().noquote() << "qbp-server said:" << Server.readAllStandardError().right(4000);
    }

    void fuzzedConnectionsLeaveTheServerServing()
    {
        const qint64 pid = Server.processId();
        WellBehavedClientIsServed(0);
        const qint64 rssAtStart = RssKiB(pid);
        QRandomGenerator random(20240611);
        qint64 rssAfterFirst = -1;
        int descriptorsAfterFirst = -1;
        qint64 frames = 0;
        qint64 bytes = 0;
        int connections = 0;
        int round = 0;
        QElapsedTimer budget;
        budget.start();
        for (; round < Rounds && (round < 5 || budget.elapsed() < FuzzBudgetMs); ++round) {
            std::vector<std::unique_ptr<QLocalSocket>> sockets;
            std::vector<QByteArray> streams;
            for (int connection = 0; connection < ConnectionsPerRound; ++connection) {
                auto socket = std::make_unique<QLocalSocket>();
                socket->connectToServer(QbpSocketName(Name));
                QVERIFY(socket->waitForConnected(WaitMs));
                streams.push_back(FuzzStream(random));
                frames += FramesIn(streams.back());
                bytes += streams.back().size();
                sockets.push_back(std::move(socket));
                ++connections;
            }
            // All at once, or in pieces while the others are being served.
            for (std::size_t connection = 0; connection < sockets.size(); ++connection) {
                const QByteArray& stream = streams[connection];
                const int pieces = random.bounded(3) == 0 ? random.bounded(2, 6) : 1;
                const qsizetype piece = stream.size() / pieces + 1;
                for (qsizetype at = 0; at < stream.size(); at += piece) {
                    sockets[connection]->write(stream.mid(at, piece));
                    sockets[connection]->flush();
                    QTest::qWait(0);
                }
            }
            // They stay a while, reading what they are sent, and go, some
            // closing in order, some at once. The wait is the fuzz's own
            // choice, not a wait for anything.
            (void)QTest::qWaitFor([&] {
                for (auto& socket : sockets)
                    socket->readAll();
                return false;
            }, random.bounded(50, 200));
            for (auto& socket : sockets)
                random.bounded(2) ? socket->abort() : socket->disconnectFromServer();
            sockets.clear();

            WellBehavedClientIsServed(round + 1);
            if (QTest::currentTestFailed())
                return;
            const qint64 rss = RssKiB(pid);
            int descriptors = Descriptors(pid);
            // Connections that went at once may still be closing in a busy
            // server: a bounded count settles, a leak does not.
            if (round > 0)
                (void)QTest::qWaitFor([&] {
                    descriptors = Descriptors(pid);
                    return descriptors - descriptorsAfterFirst <= DescriptorGrowthBound;
                }, WaitMs);
            if (round == 0) {
                rssAfterFirst = rss;
                descriptorsAfterFirst = descriptors;
                continue;
            }
            QVERIFY2(rss - rssAfterFirst <= RssGrowthBoundKiB,
                     qPrintable(QStringLiteral("round %1: RSS %2 KiB, after the first round %3 KiB")
                                    .arg(round).arg(rss).arg(rssAfterFirst)));
            QVERIFY2(descriptors - descriptorsAfterFirst <= DescriptorGrowthBound,
                     qPrintable(QStringLiteral("round %1: %2 descriptors, after the first round %3")
                                    .arg(round).arg(descriptors).arg(descriptorsAfterFirst)));
        }
        qInfo().noquote() << QStringLiteral(
                                 "socket fuzz: %1 rounds, %2 connections, %3 frames (%4 bytes) in %5 ms; "
                                 "server RSS %6 KiB at the start, %7 KiB after the first round, %8 KiB at the end; "
                                 "descriptors %9 after the first round, %10 at the end")
                                 .arg(round)
                                 .arg(connections)
                                 .arg(frames)
                                 .arg(bytes)
                                 .arg(budget.elapsed())
                                 .arg(rssAtStart)
                                 .arg(rssAfterFirst)
                                 .arg(RssKiB(pid))
                                 .arg(descriptorsAfterFirst)
                                 .arg(Descriptors(pid));
        QCOMPARE(Server.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestQbpServerFuzz)
#include "tst_QbpServerFuzz.moc"
