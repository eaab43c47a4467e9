// The real qbp-server process, spoken to frame by frame: handshake, channels,
// requests and their events, service calls, bad frames and its lifetime.

#include "QbpRawClient.h"
#include "TestSupport.h"

#include "protocol/QbpProtocol.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 10000;

QString UniqueServerName()
{
    static int count = 0;
    return QStringLiteral("tst-qbpserver-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count);
}

QByteArray Byte(int value)
{
    return QByteArray(1, char(value));
}

bool IsTrue(const std::optional<TQbpResult>& result)
{
    return result && !result->Failed && result->Value == QbpTrue;
}

bool IsFalse(const std::optional<TQbpResult>& result)
{
    return result && !result->Failed && result->Value == QbpFalse;
}

// waitForFinished() gives false for a process whose end the event loop has
// already seen.
bool Ended(QProcess& process)
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, WaitMs);
}

QString FailureText(const std::optional<TQbpResult>& result)
{
    return result && result->Failed ? QString::fromUtf8(result->Data) : QString();
}

// The kind of file at a path, the link itself for a symbolic link: what
// SaveRam must leave as it found it.
mode_t FileKind(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}

QByteArray UploadBlock(int address, const QByteArray& data)
{
    return QByteArray::fromHex("1201") + char(address >> 16) + char(address >> 8) + char(address) + data;
}

// Block k (from 0) of a small image in the gate's tests: 8 bytes of k + 1.
constexpr int GateBlockBytes = 8;
QByteArray GateBlock(int k)
{
    return UploadBlock(0x0800 + GateBlockBytes * k, QByteArray(GateBlockBytes, char(k + 1)));
}

// The events a client was sent, one letter each: A acknowledged, N refused,
// T time-out, D dropped; and the calls they name.
QString EventLetters(TRawClient& client, int count, int timeoutMs = 10000, QList<std::uint32_t>* calls = nullptr)
{
    QString letters;
    while (letters.size() < count && client.NextEvent(timeoutMs)) {
        if (calls)
            *calls << client.LastCall;
        switch (TQbpEventId(client.LastEvent.DispatchId)) {
        case TQbpEventId::OnReceive:
            letters += client.LastEvent.Data.startsWith('\x06') ? QLatin1Char('A') : QLatin1Char('N');
            break;
        case TQbpEventId::OnTimeOut: letters += QLatin1Char('T'); break;
        case TQbpEventId::OnDropped: letters += QLatin1Char('D'); break;
        default: letters += QLatin1Char('?'); break;
        }
    }
    return letters;
}

// How many of the gate's blocks, from the first on, the telephone's RAM holds.
int GateBlocksWritten(TRawClient& client)
{
    const auto ram = client.Call(TQbpOperation::ReadRam);
    if (!ram || ram->Failed)
        return -1;
    int written = 0;
    while (ram->Data.mid(0x0800 + GateBlockBytes * written, GateBlockBytes) == QByteArray(GateBlockBytes, char(written + 1)))
        ++written;
    return written;
}

} // namespace

class TestQbpServer : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QProcess> Server;
    QString Name;

    QString Program() const
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qbp-server"));
    }

    // Its log (standard error) goes to the test's unless the test reads it.
    bool StartServer(const QStringList& options = {}, QProcess::ProcessChannelMode log = QProcess::ForwardedErrorChannel)
    {
        Name = UniqueServerName();
        Server = std::make_unique<QProcess>();
        Server->setProcessChannelMode(log);
        Server->start(Program(), QStringList{QStringLiteral("--name"), Name} + options);
        return QTest::qWaitFor([&] {
            QLocalSocket probe;
            probe.connectToServer(QbpSocketName(Name));
            return probe.waitForConnected(100) || Server->state() == QProcess::NotRunning;
        }, WaitMs) && Server->state() == QProcess::Running;
    }

    // Connects and greets, named first as a bridge names the person behind
    // it (Vouch); an empty person leaves the account to name it.
    std::optional<TQbpResult> Greet(TRawClient& client, const QString& person)
    {
        if (!client.Open(Name))
            return std::nullopt;
        if (!person.isEmpty() && !IsTrue(client.Call(TQbpOperation::Vouch, person.toUtf8())))
            return std::nullopt;
        return client.Call(TQbpOperation::Hello, HelloArgument(QbpProtocolVersion));
    }

    std::unique_ptr<TRawClient> Client()
    {
        auto client = std::make_unique<TRawClient>();
        if (!client->Open(Name) || !client->Hello())
            return nullptr;
        return client;
    }

private slots:
    void init()
    {
        QVERIFY(StartServer({QStringLiteral("--timeout"), QStringLiteral("200")}));
    }

    void cleanup()
    {
        if (Server) {
            Server->kill();
            Server->waitForFinished(WaitMs);
            Server.reset();
            QLocalServer::removeServer(QbpSocketName(Name));
        }
    }

    void socketIsTheUsersOnly()
    {
        const QFileInfo socket(QbpSocketName(Name));
        QVERIFY(socket.exists());
        QCOMPARE(socket.ownerId(), uint(::getuid()));
        QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        const QFileInfo folder(socket.absolutePath());
        QCOMPARE(folder.permissions() & (QFile::ExeGroup | QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
    }

    void helloNamesTheVersionAndStartsUp()
    {
        TRawClient client;
        QVERIFY(client.Open(Name));
        const auto result = client.Call(TQbpOperation::Hello, HelloArgument(QbpProtocolVersion));
        QVERIFY(IsTrue(result));
        QCOMPARE(result->Data, HelloArgument(QbpProtocolVersion));
        QVERIFY(client.NextEvent());
        QCOMPARE(client.LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnStartUp));
    }

    void otherVersionIsRefused()
    {
        TRawClient client;
        QVERIFY(client.Open(Name));
        const auto result = client.Call(TQbpOperation::Hello, HelloArgument(99));
        QVERIFY(result && result->Failed);
        QCOMPARE(QString::fromUtf8(result->Data),
                 QStringLiteral("Der QBP-Server spricht die Protokollversionen 1 bis 5, nicht 99"));
        QVERIFY(client.WaitClosed());
        QVERIFY(Client());
    }

    void callBeforeHelloEndsTheConnection()
    {
        TRawClient client;
        QVERIFY(client.Open(Name));
        QVERIFY(!client.Call(TQbpOperation::OpenChannel, Byte(0)));
        QVERIFY(client.WaitClosed());
    }

    // A bridge names the person at the far end before the client speaks:
    // only as the very first call, before Hello, and only once; a name that
    // does not fit is refused, and the connection ends as for any call out
    // of place.
    void vouchComesFirstOrNotAtAll_data()
    {
        QTest::addColumn<QList<QByteArray>>("before"); // Vouch arguments before Hello, in order
        QTest::addColumn<bool>("helloFirst");          // Hello, then a Vouch
        QTest::addColumn<QString>("holder");           // empty: the connection ends
        QTest::newRow("a name, first") << QList<QByteArray>{"anna"} << false << "anna";
        QTest::newRow("none, first: the login") << QList<QByteArray>{""} << false << "LOGIN";
        QTest::newRow("after Hello") << QList<QByteArray>{} << true << "";
        QTest::newRow("twice") << QList<QByteArray>{"anna", "mallory"} << false << "";
        QTest::newRow("a name with a line break") << QList<QByteArray>{"anna\nholder0=x"} << false << "";
    }
    void vouchComesFirstOrNotAtAll()
    {
        QFETCH(QList<QByteArray>, before);
        QFETCH(bool, helloFirst);
        QFETCH(QString, holder);
        TRawClient client;
        QVERIFY(client.Open(Name));
        bool ended = false;
        for (const QByteArray& person : before)
            ended = ended || !IsTrue(client.Call(TQbpOperation::Vouch, person));
        if (helloFirst) {
            QVERIFY(client.Hello());
            ended = !IsTrue(client.Call(TQbpOperation::Vouch, "mallory"));
        } else if (!ended) {
            QVERIFY(client.Hello());
        }
        if (holder.isEmpty()) {
            QVERIFY(ended);
            QVERIFY(client.WaitClosed());
            return;
        }
        QVERIFY(IsTrue(client.Call(TQbpOperation::OpenChannel, Byte(0))));
        const auto state = client.Call(TQbpOperation::LineState);
        QVERIFY(IsTrue(state));
        const QString expected = holder == QLatin1String("LOGIN") ? QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name) : holder;
        QCOMPARE(QbpStateValues(QString::fromUtf8(state->Data))[QStringLiteral("holder0")].section(QLatin1Char(' '), 0, 0),
                 expected);
    }

    // What the telephone's dialog on another machine asks for: the RAM as
    // bytes, the telephone made as new, and the transcript's lines after
    // those seen, with the count of all.
    void callsOfTheFarDialog()
    {
        auto client = Client();
        QVERIFY(client);
        const auto none = client->Call(TQbpOperation::Transcript, CountArgument(0));
        QVERIFY(IsTrue(none));
        QCOMPARE(none->Data, CountArgument(0) + CountArgument(0));
        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        for (const char* block : {"1201000800534B37505247", "F0000810"}) {
            QVERIFY(IsTrue(client->Call(TQbpOperation::SendBlock, QByteArray::fromHex(block))));
            QVERIFY(client->NextEvent());
        }
        const auto ram = client->Call(TQbpOperation::ReadRam);
        QVERIFY(IsTrue(ram));
        QCOMPARE(ram->Data.size(), 0x8000);
        QCOMPARE(ram->Data.mid(0x0800, 6), QByteArray("SK7PRG"));

        const auto both = client->Call(TQbpOperation::Transcript, CountArgument(0));
        QVERIFY(IsTrue(both));
        QCOMPARE(DecodeCount(both->Data), std::optional<std::uint64_t>(2));
        QCOMPARE(DecodeCount(both->Data.mid(8)), std::optional<std::uint64_t>(2));
        const QList<QByteArray> lines = both->Data.mid(16).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).contains("| Kanal 0 | 12 01 00 08 00 53 4B 37 50 52 47 | 06 |"), lines.at(0).constData());
        QVERIFY2(lines.at(1).contains("| F0 00 08 10 | 06 |"), lines.at(1).constData());
        const auto after = client->Call(TQbpOperation::Transcript, CountArgument(1));
        QVERIFY(IsTrue(after));
        QCOMPARE(after->Data.mid(16), lines.at(1) + '\n');
        const auto ahead = client->Call(TQbpOperation::Transcript, CountArgument(99));
        QVERIFY(IsTrue(ahead));
        QCOMPARE(ahead->Data, CountArgument(2) + CountArgument(2));

        QVERIFY(IsTrue(client->Call(TQbpOperation::ResetTelephone)));
        QCOMPARE(client->Call(TQbpOperation::ReadRam)->Data, QByteArray(0x8000, '\0'));
        QVERIFY(QString::fromUtf8(client->Call(TQbpOperation::LineState)->Data).contains(QStringLiteral("running=0\n")));
        // Their arguments have their sizes, as every call's.
        client->Send(EncodeCall({77, std::uint8_t(TQbpOperation::Transcript), "kurz"}));
        QVERIFY(client->WaitClosed());
    }

    void oneClientPerChannel()
    {
        auto a = Client();
        auto b = Client();
        QVERIFY(a && b);
        QVERIFY(IsTrue(a->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(a->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsFalse(b->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(b->Call(TQbpOperation::OpenChannel, Byte(3))));
        QVERIFY(IsTrue(a->Call(TQbpOperation::CloseChannel)));
        QVERIFY(IsFalse(a->Call(TQbpOperation::CloseChannel)));
        // Opening channel 0 lets b's channel 3 go.
        QVERIFY(IsTrue(b->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(a->Call(TQbpOperation::OpenChannel, Byte(3))));
        QVERIFY(IsFalse(a->Call(TQbpOperation::OpenChannel, Byte(0))));
    }

    void vanishedClientLetsItsChannelGo()
    {
        auto a = Client();
        auto b = Client();
        QVERIFY(a && b);
        QVERIFY(IsTrue(a->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsFalse(b->Call(TQbpOperation::OpenChannel, Byte(0))));
        a->Socket.abort();
        QTRY_VERIFY_WITH_TIMEOUT(IsTrue(b->Call(TQbpOperation::OpenChannel, Byte(0))), WaitMs);
    }

    void repliesAndTimeOutsGoToTheSender()
    {
        auto client = Client();
        QVERIFY(client);
        const auto unsent = client->Call(TQbpOperation::SendCommand, Byte(0x01));
        QVERIFY(unsent && unsent->Failed);
        QCOMPARE(QString::fromUtf8(unsent->Data), QStringLiteral("Kein QBP-Kanal geöffnet"));

        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QVERIFY(client->NextEvent());
        QCOMPARE(client->LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnReceive));
        QCOMPARE(client->LastEvent.Data, QByteArray("\x06K455-004711"));

        // The start block's answer comes after the channel was closed.
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendBlock, QByteArray::fromHex("F0000810"))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::CloseChannel)));
        QVERIFY(client->NextEvent());
        QCOMPARE(client->LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnReceive));
        QCOMPARE(client->LastEvent.Data, QByteArray("\x15"));

        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(5))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QVERIFY(client->NextEvent());
        QCOMPARE(client->LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnTimeOut));
        QVERIFY(client->LastEvent.Data.isEmpty());
    }

    // A client of a version before answers were named gets them as before:
    // the reply alone, in the order of its requests.
    void olderClientsGetTheirAnswersUnnamed()
    {
        TRawClient client;
        client.Version = 4;
        QVERIFY(client.Open(Name));
        QVERIFY(client.Hello());
        QVERIFY(IsTrue(client.Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(client.Call(TQbpOperation::SendCommand, Byte(0x01))));
        QVERIFY(IsTrue(client.Call(TQbpOperation::SendBlock, QByteArray::fromHex("F0000810"))));
        QVERIFY(client.NextEvent());
        QCOMPARE(client.LastEvent.Data, QByteArray("\x06K455-004711"));
        QVERIFY(client.NextEvent());
        QCOMPARE(client.LastEvent.Data, QByteArray("\x15"));
        QVERIFY(IsTrue(client.Call(TQbpOperation::CloseChannel)));
    }

    void powerOffHasNoAnswerAndSilencesTheTelephone()
    {
        auto client = Client();
        QVERIFY(client);
        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        // The second power-off reaches a telephone switched off: still nothing
        // comes, so the next event is the reset's time-out and the one after
        // that the answer of the reset once switched on.
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0xFE))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0xFE))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0xFF))));
        QVERIFY(client->NextEvent());
        QCOMPARE(client->LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnTimeOut));
        QVERIFY(IsTrue(client->Call(TQbpOperation::Configure, "power=1")));
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0xFF))));
        QVERIFY(client->NextEvent());
        QCOMPARE(client->LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnReceive));
        QCOMPARE(client->LastEvent.Data, QByteArray("\x06"));
    }

    void requestsOfTwoClientsTakeTurns()
    {
        auto a = Client();
        auto b = Client();
        QVERIFY(a && b);
        QVERIFY(IsTrue(a->Call(TQbpOperation::Configure, "delay=50")));
        QVERIFY(IsTrue(a->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(b->Call(TQbpOperation::OpenChannel, Byte(3))));
        QVERIFY(IsTrue(a->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QVERIFY(IsTrue(b->Call(TQbpOperation::SendCommand, Byte(0x0D))));
        QVERIFY(b->NextEvent());
        QCOMPARE(b->LastEvent.Data, QByteArray("\x06"));
        QVERIFY(a->NextEvent());
        QCOMPARE(a->LastEvent.Data, QByteArray("\x06K455-004711"));
        QVERIFY(a->Events.empty());
        QVERIFY(b->Events.empty());
    }

    // Queued blocks go to the telephone one at a time, each only after the
    // one before was acknowledged: after a refusal, a time-out, CloseChannel
    // or DropQueued none of those still waiting reaches the telephone, and
    // each is reported dropped, in its place among the client's answers.
    void queuedBlocksPassTheGate_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("action"); // after the blocks are queued
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("written");
        QTest::newRow("all acknowledged") << QByteArray("refuse=0") << "" << "AAAAAA" << 6;
        QTest::newRow("block 3 refused, 4 to 6 waiting") << QByteArray("refuse=3") << "" << "AANDDD" << 2;
        QTest::newRow("block 1 refused") << QByteArray("refuse=1") << "" << "NDDDDD" << 0;
        QTest::newRow("last block refused") << QByteArray("refuse=6") << "" << "AAAAAN" << 5;
        // The telephone writes the block whose answer it drops.
        QTest::newRow("no answer to block 3") << QByteArray("drop=3") << "" << "AATDDD" << 3;
        QTest::newRow("CloseChannel, block 1 on the line")
            << QByteArray("delay=300 timeout=1000") << "close" << "ADDDDD" << 1;
        QTest::newRow("DropQueued, block 1 on the line") << QByteArray("delay=300 timeout=1000") << "drop" << "ADDDDD" << 1;
    }
    void queuedBlocksPassTheGate()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, action);
        QFETCH(QString, events);
        QFETCH(int, written);
        auto client = Client();
        QVERIFY(client);
        QVERIFY(IsTrue(client->Call(TQbpOperation::Configure, settings)));
        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        // The count of blocks for refuse and drop begins at the identification.
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QCOMPARE(EventLetters(*client, 1), QStringLiteral("A"));
        QList<std::uint32_t> queued;
        for (int k = 0; k < 6; ++k) {
            QVERIFY(IsTrue(client->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(k), k == 0))));
            queued << client->LastCallId();
        }
        if (action == QLatin1String("close"))
            QVERIFY(IsTrue(client->Call(TQbpOperation::CloseChannel)));
        if (action == QLatin1String("drop"))
            QVERIFY(IsTrue(client->Call(TQbpOperation::DropQueued)));
        // Each answer, a drop too, names the call that queued its block.
        QList<std::uint32_t> named;
        QCOMPARE(EventLetters(*client, 6, 10000, &named), events);
        QCOMPARE(named, queued);
        QVERIFY(!client->NextEvent(300));
        QCOMPARE(GateBlocksWritten(*client), written);
        const auto state = client->Call(TQbpOperation::LineState);
        QVERIFY(state && QString::fromUtf8(state->Data).contains(QStringLiteral("waiting=0\n")));
    }

    // After a refusal only a block that begins a new turn goes again; one
    // that follows, sent before the client learnt of the refusal, is dropped.
    void brokenTurnWaitsForANewOne()
    {
        auto client = Client();
        QVERIFY(client);
        QVERIFY(IsTrue(client->Call(TQbpOperation::Configure, "refuse=2")));
        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QCOMPARE(EventLetters(*client, 1), QStringLiteral("A"));
        QVERIFY(IsTrue(client->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(0), true))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(1), false))));
        QCOMPARE(EventLetters(*client, 2), QStringLiteral("AN"));
        QVERIFY(IsTrue(client->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(2), false))));
        QCOMPARE(EventLetters(*client, 1), QStringLiteral("D"));
        // Sent again from the refused block on: the telephone takes all.
        for (int k = 1; k < 4; ++k)
            QVERIFY(IsTrue(client->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(k), k == 1))));
        QCOMPARE(EventLetters(*client, 3), QStringLiteral("AAA"));
        QCOMPARE(GateBlocksWritten(*client), 4);
        // Plain requests are no part of any turn: a refused one drops nothing.
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0x77))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(4), false))));
        QCOMPARE(EventLetters(*client, 2), QStringLiteral("NA"));
    }

    // A client that goes takes its queued blocks with it: the telephone
    // never sees them, and nobody is told of them.
    void disconnectDropsTheQueue()
    {
        auto gone = Client();
        auto next = Client();
        QVERIFY(gone && next);
        QVERIFY(IsTrue(gone->Call(TQbpOperation::Configure, "delay=300 timeout=1000")));
        QVERIFY(IsTrue(gone->Call(TQbpOperation::OpenChannel, Byte(0))));
        for (int k = 0; k < 6; ++k)
            QVERIFY(IsTrue(gone->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(k), k == 0))));
        gone->Socket.abort();
        gone.reset();
        QVERIFY(IsTrue(next->Call(TQbpOperation::Configure, "delay=0")));
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(next->Call(TQbpOperation::LineState).value_or(TQbpResult()).Data)
                                     .contains(QStringLiteral("waiting=0\n")),
                                 WaitMs);
        QTest::qWait(400); // the block on the line runs out
        QCOMPARE(GateBlocksWritten(*next), 1);
    }

    // Two clients' queued blocks, sent in turns, cross the line in the order
    // of their arrival, each client's in its own order.
    void twoClientsQueuedBlocksInterleave()
    {
        auto a = Client();
        auto b = Client();
        QVERIFY(a && b);
        QVERIFY(IsTrue(a->Call(TQbpOperation::Configure, "delay=20")));
        QVERIFY(IsTrue(a->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(b->Call(TQbpOperation::OpenChannel, Byte(3))));
        const auto seenBefore = a->Call(TQbpOperation::Transcript, CountArgument(0));
        QVERIFY(seenBefore);
        const std::uint64_t seen = DecodeCount(seenBefore->Data.mid(8)).value_or(0);
        QByteArrayList sent;
        for (int k = 0; k < 5; ++k) {
            QVERIFY(IsTrue(a->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(k), k == 0))));
            const QByteArray power = QByteArray::fromHex("11") + char(k);
            QVERIFY(IsTrue(b->Call(TQbpOperation::QueueBlock, QueueBlockArgument(power, k == 0))));
            sent << GateBlock(k).toHex(' ').toUpper().left(12 * 3 - 1) << power.toHex(' ').toUpper();
        }
        QCOMPARE(EventLetters(*a, 5), QStringLiteral("AAAAA"));
        QCOMPARE(EventLetters(*b, 5), QStringLiteral("AAAAA"));
        const auto transcript = a->Call(TQbpOperation::Transcript, CountArgument(seen));
        QVERIFY(transcript);
        const QStringList lines = QString::fromUtf8(transcript->Data.mid(16)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), sent.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].section(QStringLiteral(" | "), 3, 3).startsWith(QString::fromLatin1(sent[i])),
                     qPrintable(lines[i]));
    }

    // Clients of earlier versions know no queued blocks.
    void queueBlockIsForVersionFourOn()
    {
        TRawClient client;
        QVERIFY(client.Open(Name));
        QVERIFY(IsTrue(client.Call(TQbpOperation::Hello, HelloArgument(3))));
        QVERIFY(IsTrue(client.Call(TQbpOperation::OpenChannel, Byte(0))));
        QCOMPARE(FailureText(client.Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(0), true))),
                 QStringLiteral("Unbekannte Operation 24"));
        QCOMPARE(FailureText(client.Call(TQbpOperation::DropQueued)), QStringLiteral("Unbekannte Operation 25"));
    }

    // A whole image may wait at the server, but not more.
    void queuedBlocksAreBounded()
    {
        auto client = Client();
        QVERIFY(client);
        QVERIFY(IsTrue(client->Call(TQbpOperation::Configure, "delay=2000 timeout=3000")));
        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        int taken = 0;
        std::optional<TQbpResult> refused;
        for (int k = 0; k < 200 && !refused; ++k) {
            const auto result = client->Call(TQbpOperation::QueueBlock,
                                             QueueBlockArgument(UploadBlock(0x0800, QByteArray(251, 'x')), k == 0));
            QVERIFY(result);
            if (result->Failed)
                refused = result;
            else
                ++taken;
        }
        QVERIFY(refused);
        QCOMPARE(FailureText(refused), QStringLiteral("Zu viele Aufträge warten auf die Leitung"));
        // 123 blocks of a 30719-byte image, and the one on the line.
        QVERIFY2(taken >= 124 && taken <= 133, qPrintable(QString::number(taken)));
    }

    // What the server holds of a client counts against its bounds in every
    // state: a block on the line, and blocks dropped but not yet reported,
    // which would otherwise pile up without end behind a busy line.
    void queuedBlocksCountInEveryState_data()
    {
        QTest::addColumn<bool>("dropFirst"); // DropQueued while the line is busy, then blocks that follow
        QTest::addColumn<int>("mostTaken");
        QTest::newRow("a block on the line") << false << 1;
        QTest::newRow("blocks dropped, not yet reported") << true << int(132);
    }
    void queuedBlocksCountInEveryState()
    {
        QFETCH(bool, dropFirst);
        QFETCH(int, mostTaken);
        auto client = Client();
        QVERIFY(client);
        QVERIFY(IsTrue(client->Call(TQbpOperation::Configure, "delay=4000 timeout=5000")));
        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        if (dropFirst) {
            QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0x01))));
            QVERIFY(IsTrue(client->Call(TQbpOperation::DropQueued)));
        }
        int taken = 0;
        std::optional<TQbpResult> refused;
        for (int k = 0; k < 300 && !refused; ++k) {
            const auto result = client->Call(TQbpOperation::QueueBlock,
                                             QueueBlockArgument(UploadBlock(0x0800, QByteArray(60000, 'x')), !dropFirst && k == 0));
            QVERIFY(result);
            if (result->Failed)
                refused = result;
            else
                ++taken;
        }
        QCOMPARE(FailureText(refused), QStringLiteral("Zu viele Aufträge warten auf die Leitung"));
        QVERIFY2(taken <= mostTaken, qPrintable(QString::number(taken)));
    }

    // Plain requests and queued blocks each have their allowance: neither
    // uses up the other's.
    void plainAndQueuedAllowancesApart_data()
    {
        QTest::addColumn<bool>("blocksFirst");
        QTest::newRow("12 blocks queued, then plain requests") << true;
        QTest::newRow("plain requests, then 12 blocks") << false;
    }
    void plainAndQueuedAllowancesApart()
    {
        QFETCH(bool, blocksFirst);
        auto client = Client();
        QVERIFY(client);
        QVERIFY(IsTrue(client->Call(TQbpOperation::Configure, "delay=4000 timeout=5000")));
        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        int blocks = 0;
        const auto queueBlocks = [&] {
            for (int k = 0; k < 12; ++k)
                blocks += IsTrue(client->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(k), k == 0))) ? 1 : 0;
        };
        if (blocksFirst)
            queueBlocks();
        int plain = 0;
        std::optional<TQbpResult> refused;
        for (int k = 0; k < 30 && !refused; ++k) {
            const auto result = client->Call(TQbpOperation::SendCommand, Byte(0xFF));
            QVERIFY(result);
            if (result->Failed)
                refused = result;
            else
                ++plain;
        }
        if (!blocksFirst)
            queueBlocks();
        QCOMPARE(FailureText(refused), QStringLiteral("Zu viele Aufträge warten auf die Leitung"));
        QCOMPARE(plain, 16);
        QCOMPARE(blocks, 12);
    }

    void requestsWaitingForTheLineAreBounded()
    {
        auto flood = Client();
        auto other = Client();
        QVERIFY(flood && other);
        // Nothing answers on channel 5, so every request holds the line.
        QVERIFY(IsTrue(flood->Call(TQbpOperation::OpenChannel, Byte(5))));
        QVERIFY(IsTrue(other->Call(TQbpOperation::OpenChannel, Byte(0))));
        int taken = 0;
        std::optional<TQbpResult> refused;
        for (int request = 0; request < 200 && !refused; ++request) {
            const auto result = flood->Call(TQbpOperation::SendBlock, QByteArray(60000, '\x12'));
            QVERIFY(result);
            if (result->Failed)
                refused = result;
            else
                ++taken;
        }
        QVERIFY(refused);
        QVERIFY2(taken >= 8, qPrintable(QString::number(taken)));
        QCOMPARE(QString::fromUtf8(refused->Data), QStringLiteral("Zu viele Aufträge warten auf die Leitung"));
        // The other client's request waits behind the line's queue, which
        // no longer grows.
        QVERIFY(IsTrue(other->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QVERIFY(other->NextEvent(taken * 200 + WaitMs));
        QCOMPARE(other->LastEvent.Data, QByteArray("\x06K455-004711"));
    }

    // One log line per upload, however it ends: a block on the line at its
    // end is counted once its answer comes, or the line says that its fate
    // is unknown (the server ended first).
    void oneLogLinePerUpload_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("end"); // with block 2 on the line
        QTest::addColumn<int>("blocks");  // taken, of the two
        QTest::addColumn<QString>("how");
        QTest::newRow("channel closed") << QByteArray("delay=300") << "close" << 2 << "Kanal geschlossen";
        QTest::newRow("channel closed, then the connection ended")
            << QByteArray("delay=300") << "close, disconnect" << 2 << "Kanal geschlossen";
        QTest::newRow("connection ended") << QByteArray("delay=300") << "disconnect" << 2 << "Verbindung beendet";
        QTest::newRow("channel closed, block 2 refused")
            << QByteArray("delay=300 refuse=2") << "close" << 1 << "Block 2 abgelehnt, Kanal geschlossen";
        QTest::newRow("server ended") << QByteArray("delay=3000 timeout=4000") << "quit" << 1
                                      << "Block 2 Ausgang unbekannt, Verbindung beendet";
    }
    void oneLogLinePerUpload()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, end);
        QFETCH(int, blocks);
        QFETCH(QString, how);
        cleanup();
        QVERIFY(StartServer({}, QProcess::SeparateChannels));
        auto client = Client();
        auto watcher = Client();
        QVERIFY(client && watcher);
        QVERIFY(IsTrue(client->Call(TQbpOperation::Configure, settings)));
        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(watcher->Call(TQbpOperation::OpenChannel, Byte(3))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QCOMPARE(EventLetters(*client, 1), QStringLiteral("A"));
        QVERIFY(IsTrue(client->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(0), true))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::QueueBlock, QueueBlockArgument(GateBlock(1), false))));
        // Block 1 acknowledged: block 2 is on the line.
        QCOMPARE(EventLetters(*client, 1), QStringLiteral("A"));
        if (end.startsWith(QLatin1String("close")))
            QVERIFY(IsTrue(client->Call(TQbpOperation::CloseChannel)));
        if (end.endsWith(QLatin1String("disconnect"))) {
            client->Socket.abort();
            client.reset();
        }
        if (end == QLatin1String("quit")) {
            Server->terminate();
        } else {
            // The radio's command crosses the line after block 2.
            QVERIFY(IsTrue(watcher->Call(TQbpOperation::SendCommand, Byte(0x0D))));
            QCOMPARE(EventLetters(*watcher, 1), QStringLiteral("A"));
            client.reset();
            Server->terminate();
        }
        QVERIFY(Ended(*Server));
        QStringList uploads;
        for (const QString& line : QString::fromUtf8(Server->readAllStandardError()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(": Laden ")))
                uploads << line.section(QStringLiteral(": Laden "), 1);
        QByteArray taken;
        for (int k = 0; k < blocks; ++k)
            taken += QByteArray(GateBlockBytes, char(k + 1));
        QCOMPARE(uploads, QStringList{QStringLiteral("%1 Bytes in %2, SHA-256 %3, Ende: %4")
                                          .arg(taken.size())
                                          .arg(blocks == 1 ? QStringLiteral("1 Block") : QStringLiteral("%1 Blöcken").arg(blocks))
                                          .arg(QString::fromLatin1(QCryptographicHash::hash(taken, QCryptographicHash::Sha256).toHex()), how)});
    }

    void clientThatNeverReadsIsLetGo()
    {
        auto watcher = Client();
        auto deaf = Client();
        QVERIFY(watcher && deaf);
        // From here on it takes no more of what the server sends.
        deaf->Socket.setReadBufferSize(1);
        QByteArray calls;
        for (int call = 0; call < 5000; ++call)
            calls += EncodeCall({std::uint32_t(call), std::uint8_t(TQbpOperation::LineState), {}});
        for (int round = 0; round < 100 && deaf->Socket.state() == QLocalSocket::ConnectedState; ++round) {
            deaf->Socket.write(calls);
            (void)QTest::qWaitFor([&] {
                return deaf->Socket.bytesToWrite() == 0 || deaf->Socket.state() != QLocalSocket::ConnectedState;
            }, 1000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromUtf8(watcher->Call(TQbpOperation::LineState).value_or(TQbpResult()).Data)
                .contains(QStringLiteral("clients=1\n")),
            WaitMs);
    }

    void serviceCalls()
    {
        auto client = Client();
        QVERIFY(client);
        const auto refused = client->Call(TQbpOperation::Configure, "baud=schnell");
        QVERIFY(refused && refused->Failed);
        QCOMPARE(QString::fromUtf8(refused->Data), QStringLiteral("Ungültige Einstellung \"baud=schnell\""));
        QVERIFY(IsTrue(client->Call(TQbpOperation::Configure, "baud=115200 type=123")));
        const auto state = client->Call(TQbpOperation::LineState);
        QVERIFY(IsTrue(state));
        const QString text = QString::fromUtf8(state->Data);
        for (const char* line :
             {"type=123\n", "baud=115200\n", "timeout=200\n", "power=1\n", "clients=1\n", "dialog=0\n", "waiting=0\n"})
            QVERIFY2(text.contains(QLatin1String(line)), qPrintable(text));

        QVERIFY(IsTrue(client->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(client->Call(TQbpOperation::SendBlock, QByteArray::fromHex("1201000800") + "SK7PRG")));
        QVERIFY(client->NextEvent());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ram.bin"));
        QVERIFY(IsTrue(client->Call(TQbpOperation::SaveRam, path.toUtf8())));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ram = file.readAll();
        QCOMPARE(ram.size(), 0x8000);
        QCOMPARE(ram.mid(0x0800, 6), QByteArray("SK7PRG"));

        const auto unknown = client->Call(TQbpOperation(99));
        QVERIFY(unknown && unknown->Failed);
        QCOMPARE(QString::fromUtf8(unknown->Data), QStringLiteral("Unbekannte Operation 99"));
        QVERIFY(IsTrue(client->Call(TQbpOperation::CloseChannel)));
    }

    // With or without the client's window to open beside.
    void connectDialogOpens_data()
    {
        QTest::addColumn<QByteArray>("argument");
        QTest::newRow("no window") << QByteArray();
        QTest::newRow("beside the client's window") << WindowArgument(QRect(21, 100, 629, 311));
        QTest::newRow("a window of no size") << WindowArgument(QRect(21, 100, 0, 0));
    }
    void connectDialogOpens()
    {
        QFETCH(QByteArray, argument);
        auto client = Client();
        QVERIFY(client);
        QVERIFY(IsTrue(client->Call(TQbpOperation::ShowConnectDialog, argument)));
        const auto state = client->Call(TQbpOperation::LineState);
        QVERIFY(state);
        QVERIFY(QString::fromUtf8(state->Data).contains(QStringLiteral("dialog=1\n")));
    }

    void badFramesEndThatConnectionOnly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeItself");
        auto header = [](std::uint32_t length, int type) {
            QByteArray bytes(4, '\0');
            qToBigEndian(length, bytes.data());
            bytes.append(char(type));
            return bytes;
        };
        QTest::newRow("oversized") << header(QbpMaxFrameLength + 1, 1) << false;
        QTest::newRow("length zero") << QByteArray(5, '\0') << false;
        QTest::newRow("unknown type") << header(10, 7) << false;
        QTest::newRow("a result from a client") << EncodeResult({1, false, QbpTrue, {}}) << false;
        QTest::newRow("an event from a client") << EncodeEvent({3, "x"}) << false;
        QTest::newRow("call body too short") << EncodeFrame(TQbpFrameType::Call, "abc") << false;
        QTest::newRow("argument of the wrong size")
            << EncodeCall({5, std::uint8_t(TQbpOperation::OpenChannel), "01"}) << false;
        QTest::newRow("truncated, then gone") << EncodeCall({5, 2, "x"}).left(7) << true;
        QTest::newRow("truncated, left hanging") << EncodeCall({5, 2, "x"}).left(7) << false;
        QRandomGenerator random(11);
        for (int row = 0; row < 4; ++row) {
            QByteArray bytes(int(random.bounded(5, 200)), '\0');
            for (char& b : bytes)
                b = char(random.bounded(256));
            QTest::newRow(qPrintable(QStringLiteral("random bytes %1").arg(row))) << bytes << false;
        }
    }
    void badFramesEndThatConnectionOnly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeItself);
        auto bystander = Client();
        QVERIFY(bystander);
        QVERIFY(IsTrue(bystander->Call(TQbpOperation::OpenChannel, Byte(0))));

        auto bad = Client();
        QVERIFY(bad);
        QVERIFY(IsTrue(bad->Call(TQbpOperation::OpenChannel, Byte(3))));
        bad->Send(bytes);
        if (closeItself)
            bad->Socket.disconnectFromServer();
        QVERIFY(bad->WaitClosed());

        // The bad client's channel is free, the bystander still served.
        auto next = Client();
        QVERIFY(next);
        QTRY_VERIFY_WITH_TIMEOUT(IsTrue(next->Call(TQbpOperation::OpenChannel, Byte(3))), WaitMs);
        QVERIFY(IsTrue(bystander->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QVERIFY(bystander->NextEvent());
        QCOMPARE(bystander->LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnReceive));
        QCOMPARE(Server->state(), QProcess::Running);
    }

    // A connection that never greets is not kept: it would hold the server
    // open, and a server started by the loader would never end.
    void connectionThatNeverGreetsIsClosed()
    {
        QLocalSocket silent;
        silent.connectToServer(QbpSocketName(Name));
        QVERIFY(silent.waitForConnected(WaitMs));
        QVERIFY(silent.waitForDisconnected(WaitMs));
        QVERIFY(Client());
    }

    void clientGoneWhileItsRequestIsAnswered()
    {
        // The server answers these at once and finds the client gone while
        // it is still working through the client's bytes.
        const QByteArray calls = EncodeCall({1, std::uint8_t(TQbpOperation::Hello), HelloArgument(QbpProtocolVersion)})
                               + EncodeCall({2, std::uint8_t(TQbpOperation::OpenChannel), Byte(0)})
                               + EncodeCall({3, std::uint8_t(TQbpOperation::SendCommand), Byte(0x01)})
                               + EncodeCall({4, std::uint8_t(TQbpOperation::SendCommand), Byte(0xFF)})
                               + EncodeCall({5, std::uint8_t(TQbpOperation::LineState), {}});
        for (int round = 0; round < 10; ++round) {
            TRawClient gone;
            QVERIFY(gone.Open(Name));
            gone.Send(calls);
            gone.Socket.abort();
        }
        auto next = Client();
        QVERIFY(next);
        QTRY_VERIFY_WITH_TIMEOUT(IsTrue(next->Call(TQbpOperation::OpenChannel, Byte(0))), WaitMs);
        QCOMPARE(Server->state(), QProcess::Running);
    }

    // SaveRam replaces a regular file whole or makes a new one; whatever else
    // is at the name stays as it is, since a file renamed over it would
    // replace it.
    void saveRamWritesOnlyToRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // empty: written
        const QString notRegular = QStringLiteral("Das ist keine gewöhnliche Datei");
        QTest::newRow("new file") << "new" << QString();
        QTest::newRow("regular file") << "file" << QString();
        QTest::newRow("link to a regular file") << "link to file" << QString();
        QTest::newRow("FIFO") << "fifo" << notRegular;
        QTest::newRow("link to a FIFO") << "link to fifo" << notRegular;
        QTest::newRow("folder") << "folder" << QStringLiteral("Das ist ein Ordner");
        QTest::newRow("socket") << "socket" << notRegular;
        QTest::newRow("device") << "device" << notRegular;
    }
    void saveRamWritesOnlyToRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("target"));
        const QString real = dir.filePath(QStringLiteral("real"));
        QLocalServer socketHolder;
        if (kind == QLatin1String("file")) {
            WriteTestFile(dir.path(), QStringLiteral("target"), "old");
        } else if (kind == QLatin1String("link to file")) {
            WriteTestFile(dir.path(), QStringLiteral("real"), "old");
            QVERIFY(QFile::link(real, path));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("link to fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(real).constData(), 0600), 0);
            QVERIFY(QFile::link(real, path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
        } else if (kind == QLatin1String("socket")) {
            QVERIFY(socketHolder.listen(path));
        } else if (kind == QLatin1String("device")) {
            // A node of its own, so that nothing of the system's is at stake.
            if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 7)) != 0)
                QSKIP("only root may make a device node");
        }
        const mode_t before = FileKind(path);
        const mode_t realBefore = FileKind(real);
        auto client = Client();
        QVERIFY(client);
        const auto result = client->Call(TQbpOperation::SaveRam, path.toUtf8());
        QVERIFY(result);
        QCOMPARE(FileKind(real), realBefore);
        if (reason.isEmpty()) {
            QVERIFY2(IsTrue(result), qPrintable(FailureText(result)));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray(0x8000, '\0'));
            QCOMPARE(FileKind(path), kind == QLatin1String("link to file") ? mode_t(S_IFLNK) : mode_t(S_IFREG));
            return;
        }
        QCOMPARE(FailureText(result),
                 QStringLiteral("Das RAM kann nicht in \"%1\" geschrieben werden: %2").arg(path, reason));
        QCOMPARE(FileKind(path), before);
    }

    // A name the system would read otherwise than it was sent is refused,
    // with a result: the connection stays.
    void saveRamRefusesBadNames_data()
    {
        QTest::addColumn<QByteArray>("name"); // <dir> stands for a fresh folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("no name") << QByteArray() << QStringLiteral("Kein Dateiname angegeben");
        QTest::newRow("NUL inside") << QByteArray("<dir>/ram.bin\0.txt", 18)
                                    << QStringLiteral("Der Dateiname enthält ein NUL-Zeichen");
        QTest::newRow("NUL at the end") << QByteArray("<dir>/ram.bin\0", 14)
                                        << QStringLiteral("Der Dateiname enthält ein NUL-Zeichen");
        QTest::newRow("not UTF-8") << QByteArray("<dir>/ram\xFF.bin")
                                   << QStringLiteral("Der Dateiname ist kein gültiges UTF-8");
        QTest::newRow("folder that is not there") << QByteArray("<dir>/nirgends/ram.bin")
                                                  << QStringLiteral("Datei oder Ordner nicht gefunden");
    }
    void saveRamRefusesBadNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        name.replace("<dir>", QFile::encodeName(dir.path()));
        auto client = Client();
        QVERIFY(client);
        const QString text = FailureText(client->Call(TQbpOperation::SaveRam, name));
        QVERIFY2(text.startsWith(QStringLiteral("Das RAM kann nicht ")) && text.endsWith(QStringLiteral(": ") + reason),
                 qPrintable(text));
        QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        QVERIFY(IsTrue(client->Call(TQbpOperation::LineState)));
    }

    // An error quotes a short piece of what it was sent, so that its result
    // stays a frame the client can read.
    void errorTextsQuoteAShortPiece_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QString>("start");
        const QString setting = QStringLiteral("Ungültige Einstellung \"");
        const QString ram = QStringLiteral("Das RAM kann nicht in \"");
        const int largest = int(QbpMaxFrameLength) - 6;
        QTest::newRow("Configure, the largest pair") << int(TQbpOperation::Configure) << QByteArray(largest, 'x')
                                                     << setting;
        QTest::newRow("Configure, a long number") << int(TQbpOperation::Configure)
                                                  << "delay=" + QByteArray(largest - 6, '9') << setting;
        QTest::newRow("SaveRam, the largest name") << int(TQbpOperation::SaveRam)
                                                   << "/" + QByteArray(largest - 1, 'n') << ram;
        QTest::newRow("SaveRam, a long name of umlauts")
            << int(TQbpOperation::SaveRam) << "/" + QStringLiteral("ä").repeated(largest / 2 - 1).toUtf8() << ram;
    }
    void errorTextsQuoteAShortPiece()
    {
        QFETCH(int, operation);
        QFETCH(QByteArray, argument);
        QFETCH(QString, start);
        auto client = Client();
        QVERIFY(client);
        const auto result = client->Call(TQbpOperation(operation), argument);
        QVERIFY2(result, "no result frame that the client could read");
        const QString text = FailureText(result);
        QVERIFY2(text.startsWith(start) && text.contains(QChar(0x2026)), qPrintable(text));
        QVERIFY2(result->Data.size() < 400, qPrintable(QString::number(result->Data.size())));
        QVERIFY(IsTrue(client->Call(TQbpOperation::LineState)));
    }

    // A client that goes takes its requests still waiting for the line with
    // it: the telephone does not carry them out, and they hold nobody up.
    void goneClientsRequestsAreDropped()
    {
        auto gone = Client();
        auto next = Client();
        QVERIFY(gone && next);
        // The first request holds the line long enough for the others to
        // be waiting behind it when the client goes.
        QVERIFY(IsTrue(gone->Call(TQbpOperation::Configure, "delay=4000 timeout=5000")));
        QVERIFY(IsTrue(gone->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(gone->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QVERIFY(IsTrue(gone->Call(TQbpOperation::SendBlock, UploadBlock(0x0800, "GONE!!"))));
        QVERIFY(IsTrue(gone->Call(TQbpOperation::SendCommand, Byte(0xFE))));
        const auto before = gone->Call(TQbpOperation::LineState);
        QVERIFY(before);
        QVERIFY2(QString::fromUtf8(before->Data).contains(QStringLiteral("waiting=2\n")), before->Data.constData());
        gone->Socket.abort();
        gone.reset();

        QVERIFY(IsTrue(next->Call(TQbpOperation::Configure, "delay=0 timeout=200")));
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromUtf8(next->Call(TQbpOperation::LineState).value_or(TQbpResult()).Data)
                .contains(QStringLiteral("clients=1\n")),
            WaitMs);
        const auto after = next->Call(TQbpOperation::LineState);
        QVERIFY(after);
        QVERIFY2(QString::fromUtf8(after->Data).contains(QStringLiteral("waiting=0\n")), after->Data.constData());
        // Not switched off: the identification is answered.
        QVERIFY(IsTrue(next->Call(TQbpOperation::OpenChannel, Byte(0))));
        QVERIFY(IsTrue(next->Call(TQbpOperation::SendCommand, Byte(0x01))));
        QVERIFY(next->NextEvent());
        QCOMPARE(next->LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnReceive));
        QCOMPARE(next->LastEvent.Data, QByteArray("\x06K455-004711"));
        // And the block was not written.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ram.bin"));
        QVERIFY(IsTrue(next->Call(TQbpOperation::SaveRam, path.toUtf8())));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().mid(0x0800, 6), QByteArray(6, '\0'));
    }

    // The line's queue has a bound across all clients, not only per client:
    // many clients, each below its own bound, cannot make it grow further.
    void lineQueueIsBoundedAcrossClients()
    {
        std::vector<std::unique_ptr<TRawClient>> clients;
        for (int channel = 5; channel < 13; ++channel) {
            clients.push_back(Client());
            QVERIFY(clients.back());
            // Nothing answers on these channels: every request holds the line.
            QVERIFY(IsTrue(clients.back()->Call(TQbpOperation::OpenChannel, Byte(channel))));
        }
        QVERIFY(IsTrue(clients.front()->Call(TQbpOperation::Configure, "timeout=2000")));
        int refusedBelowOwnBound = 0;
        for (auto& client : clients) {
            for (int request = 0, taken = 0; request < 16; ++request) {
                const auto result = client->Call(TQbpOperation::SendBlock, QByteArray(1000, '\x42'));
                QVERIFY(result);
                if (!result->Failed) {
                    ++taken;
                    continue;
                }
                QCOMPARE(FailureText(result), QStringLiteral("Zu viele Aufträge warten auf die Leitung"));
                if (taken < 16)
                    ++refusedBelowOwnBound;
            }
            const auto state = client->Call(TQbpOperation::LineState);
            QVERIFY(state);
            const QString text = QString::fromUtf8(state->Data);
            const qsizetype at = text.indexOf(QStringLiteral("waiting="));
            QVERIFY(at >= 0);
            QVERIFY2(text.mid(at + 8).section(QLatin1Char('\n'), 0, 0).toInt() <= 64, qPrintable(text));
        }
        QVERIFY(refusedBelowOwnBound > 0);
    }

    // Servers started together under one name: one serves, the others
    // refuse, and the socket stays the winner's. Repeated, since a start-up
    // that is not exclusive fails only now and then.
    void startRaceHasOneWinner()
    {
        cleanup();
        for (int round = 0; round < 15; ++round) {
            Name = UniqueServerName();
            std::vector<std::unique_ptr<QProcess>> servers;
            for (int server = 0; server < 3; ++server) {
                servers.push_back(std::make_unique<QProcess>());
                servers.back()->start(Program(), {QStringLiteral("--name"), Name});
            }
            auto finished = [&] {
                return std::count_if(servers.begin(), servers.end(), [](const std::unique_ptr<QProcess>& server) {
                    return server->state() == QProcess::NotRunning;
                });
            };
            QVERIFY2(QTest::qWaitFor([&] { return finished() == 2; }, 3 * WaitMs),
                     qPrintable(QStringLiteral("round %1: %2 ended").arg(round).arg(finished())));
            for (auto& server : servers) {
                if (server->state() == QProcess::Running) {
                    Server = std::move(server);
                    continue;
                }
                QCOMPARE(server->exitCode(), 1);
                QVERIFY(QString::fromLocal8Bit(server->readAllStandardError()).contains(QStringLiteral("läuft bereits")));
            }
            QVERIFY(Server);
            QVERIFY2(Client(), qPrintable(QStringLiteral("round %1").arg(round)));
            cleanup();
        }
    }

    // A server removes at its end only the socket it made, not one that
    // another server has put in its place since.
    void endingServerLeavesAnotherServersSocket()
    {
        const QString path = QbpSocketName(Name);
        QVERIFY(QFile::remove(path));
        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(Program(), {QStringLiteral("--name"), Name});
        QVERIFY(QTest::qWaitFor([&] { return FileKind(path) == S_IFSOCK || other.state() == QProcess::NotRunning; },
                                WaitMs));
        QVERIFY(Client());
        Server->terminate();
        QVERIFY(Ended(*Server));
        QCOMPARE(FileKind(path), mode_t(S_IFSOCK));
        QVERIFY(Client());
        other.terminate();
        QVERIFY(Ended(other));
        QCOMPARE(FileKind(path), mode_t(0));
    }

    // A signal ends the server as its dialog's "Server beenden" does: every
    // client hears OnQuit, the socket goes, the exit is a normal one.
    void quitSignals_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void quitSignals()
    {
        QFETCH(int, signalNumber);
        auto a = Client();
        auto b = Client();
        QVERIFY(a && b);
        QCOMPARE(::kill(pid_t(Server->processId()), signalNumber), 0);
        for (TRawClient* client : {a.get(), b.get()}) {
            QVERIFY(client->NextEvent());
            QCOMPARE(client->LastEvent.DispatchId, std::uint8_t(TQbpEventId::OnQuit));
            QVERIFY(client->WaitClosed());
        }
        QVERIFY(Ended(*Server));
        QCOMPARE(Server->exitStatus(), QProcess::NormalExit);
        QCOMPARE(Server->exitCode(), 0);
        QCOMPARE(FileKind(QbpSocketName(Name)), mode_t(0));
    }

    // Every connection holds a descriptor, so their number is bounded: per
    // person (the account, or the name a bridge vouched for), so that one
    // person's connections cannot take a shared bench from the others, and
    // in all. A connection beyond a bound is told which one at its Hello,
    // and those already there are still served.
    void connectionsAreBoundedPerPersonAndInAll_data()
    {
        QTest::addColumn<QStringList>("present"); // 16 connections each; "" the account
        QTest::addColumn<QString>("newcomer");
        QTest::addColumn<QString>("refusal"); // %1 the account's name
        QTest::addColumn<bool>("othersGetIn");
        QTest::newRow("the account's 17th") << QStringList{QString()} << QString()
            << "Der QBP-Server nimmt keine weitere Verbindung von %1 an: höchstens 16 Verbindungen je Person" << true;
        QTest::newRow("the 17th of a forced command's name") << QStringList{QStringLiteral("anna")} << "anna"
            << "Der QBP-Server nimmt keine weitere Verbindung von anna an: höchstens 16 Verbindungen je Person" << true;
        QTest::newRow("the 65th in all")
            << QStringList{QStringLiteral("anna"), QStringLiteral("bob"), QStringLiteral("carl"), QStringLiteral("dora")}
            << "emil" << "Der QBP-Server nimmt keine weitere Verbindung an: höchstens 64 Verbindungen zugleich" << false;
    }
    void connectionsAreBoundedPerPersonAndInAll()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, newcomer);
        QFETCH(QString, refusal);
        QFETCH(bool, othersGetIn);
        std::vector<std::unique_ptr<TRawClient>> clients;
        for (const QString& person : present)
            for (int k = 0; k < 16; ++k) {
                clients.push_back(std::make_unique<TRawClient>());
                QVERIFY2(IsTrue(Greet(*clients.back(), person)), qPrintable(person + QString::number(k)));
            }
        TRawClient refused;
        QCOMPARE(FailureText(Greet(refused, newcomer)), refusal.arg(QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name)));
        QVERIFY(refused.WaitClosed());
        QVERIFY(IsTrue(clients.front()->Call(TQbpOperation::OpenChannel, Byte(0))));
        TRawClient other;
        QCOMPARE(IsTrue(Greet(other, QStringLiteral("zoe"))), othersGetIn);
        // One of the newcomer's kind goes: the newcomer gets in.
        clients.pop_back();
        QVERIFY(QTest::qWaitFor([&] {
            TRawClient late;
            return IsTrue(Greet(late, newcomer));
        }, WaitMs));
    }

    // Connections that never say Hello, and come again as soon as they are
    // closed, cannot keep out the clients that do.
    void silentConnectionsKeepNobodyOut()
    {
        std::vector<std::unique_ptr<QLocalSocket>> silent;
        int connected = 0;
        for (int k = 0; k < 64; ++k) {
            silent.push_back(std::make_unique<QLocalSocket>());
            QLocalSocket* socket = silent.back().get();
            connect(socket, &QLocalSocket::connected, socket, [&connected] { ++connected; });
            connect(socket, &QLocalSocket::disconnected, socket,
                    [this, socket] { socket->connectToServer(QbpSocketName(Name)); }, Qt::QueuedConnection);
            socket->connectToServer(QbpSocketName(Name));
        }
        QTRY_VERIFY_WITH_TIMEOUT(connected >= 64, WaitMs);
        for (int k = 0; k < 10; ++k)
            QVERIFY2(Client(), qPrintable(QString::number(k)));
    }

    void secondServerOfTheSameNameRefuses()
    {
        QProcess second;
        second.start(Program(), {QStringLiteral("--name"), Name});
        QVERIFY(second.waitForFinished(WaitMs));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(second.readAllStandardError()).contains(QStringLiteral("läuft bereits")));
        QVERIFY(Client());
    }

    // A name that leads to a file which is no socket leaves that file alone.
    void fileInTheSocketsPlaceIsKept()
    {
        QTemporaryDir dir;
        const QString path = WriteTestFile(dir.path(), QStringLiteral("notes.txt"), "keep me");
        QProcess other;
        other.start(Program(), {QStringLiteral("--name"), path});
        QVERIFY(other.waitForFinished(WaitMs));
        QCOMPARE(other.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(other.readAllStandardError()).contains(QStringLiteral("keine Socket-Datei")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }

    // Refused in German: the server's own texts, and Qt's where the parser
    // speaks (from Qt's German translation, which the setup installs).
    void badOptionIsRefused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("a setting that is no number")
            << QStringList{QStringLiteral("--baud"), QStringLiteral("schnell")} << 2
            << "qbp-server: ungültiger Wert für --baud: schnell";
        QTest::newRow("an option nobody knows")
            << QStringList{QStringLiteral("--schnell")} << 1 << "qbp-server: Unbekannte Option 'schnell'.";
        QTest::newRow("a person without a bridge")
            << QStringList{QStringLiteral("--as"), QStringLiteral("anna")} << 2 << "qbp-server: --as gilt nur mit --bridge";
        QTest::newRow("power that is no switch")
            << QStringList{QStringLiteral("--power"), QStringLiteral("2")} << 2 << "qbp-server: ungültiger Wert für --power: 2";
    }
    void badOptionIsRefused()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        if (exitCode == 1
            && !QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
            QSKIP("Qt's German translation is not installed");
        QProcess other;
        other.start(Program(), QStringList{QStringLiteral("--name"), UniqueServerName()} + options);
        QVERIFY(other.waitForFinished(WaitMs));
        QCOMPARE(other.exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(other.readAllStandardError()).trimmed(), message);
    }

    void startedByAClientEndsAfterTheLastOneLeft()
    {
        cleanup();
        QVERIFY(StartServer({QStringLiteral("--auto-exit")}));
        QElapsedTimer sinceLastLeft;
        {
            auto a = Client();
            auto b = Client();
            QVERIFY(a && b);
            a.reset();
            QVERIFY(IsTrue(b->Call(TQbpOperation::OpenChannel, Byte(0))));
            sinceLastLeft.start();
        }
        QVERIFY(Server->waitForFinished(WaitMs));
        QCOMPARE(Server->exitStatus(), QProcess::NormalExit);
        QCOMPARE(Server->exitCode(), 0);
        // Not a moment early: the server counts from when it saw b go.
        QVERIFY2(sinceLastLeft.elapsed() >= 2000, qPrintable(QString::number(sinceLastLeft.elapsed())));
        QCOMPARE(FileKind(QbpSocketName(Name)), mode_t(0));
    }
};

QTEST_GUILESS_MAIN(TestQbpServer)
#include "tst_QbpServer.moc"
