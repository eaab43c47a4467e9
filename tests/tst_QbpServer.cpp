// The real qbp-server process, spoken to frame by frame: handshake, channels,
// requests and their events, service calls, bad frames and its lifetime.

#include "TestSupport.h"

#include "protocol/QbpProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <memory>
#include <unistd.h>

namespace {

constexpr int WaitMs = 10000;

QString UniqueServerName()
{
    static int count = 0;
    return QStringLiteral("tst-qbpserver-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count);
}

// A client that speaks the protocol by hand, so tests can also break it.
class TRawClient {
public:
    QLocalSocket Socket;
    std::deque<TQbpEvent> Events;

    bool Open(const QString& serverName)
    {
        Socket.connectToServer(QbpSocketName(serverName));
        return Socket.waitForConnected(WaitMs);
    }

    void Send(const QByteArray& bytes)
    {
        Socket.write(bytes);
        Socket.flush();
    }

    std::optional<TQbpResult> Call(TQbpOperation operation, const QByteArray& argument = {})
    {
        const std::uint32_t id = ++NextId;
        Send(EncodeCall({id, std::uint8_t(operation), argument}));
        std::optional<TQbpResult> found;
        (void)QTest::qWaitFor([&] {
            Pump();
            for (auto it = Results.begin(); it != Results.end(); ++it)
                if (it->Id == id) {
                    found = *it;
                    Results.erase(it);
                    return true;
                }
            return Socket.state() != QLocalSocket::ConnectedState;
        }, WaitMs);
        return found;
    }

    bool Hello()
    {
        const auto result = Call(TQbpOperation::Hello, HelloArgument(QbpProtocolVersion));
        return result && !result->Failed && NextEvent() && Events.empty()
            && LastEvent.DispatchId == std::uint8_t(TQbpEventId::OnStartUp);
    }

    bool NextEvent(int timeoutMs = WaitMs)
    {
        (void)QTest::qWaitFor([&] {
            Pump();
            return !Events.empty() || Socket.state() != QLocalSocket::ConnectedState;
        }, timeoutMs);
        if (Events.empty())
            return false;
        LastEvent = Events.front();
        Events.pop_front();
        return true;
    }

    bool WaitClosed()
    {
        return QTest::qWaitFor([&] {
            Pump();
            return Socket.state() == QLocalSocket::UnconnectedState;
        }, WaitMs);
    }

    TQbpEvent LastEvent;

private:
    void Pump()
    {
        Decoder.Append(Socket.readAll());
        TQbpFrame frame;
        while (Decoder.Next(frame) == TQbpFrameDecoder::FrameReady) {
            if (frame.Type == TQbpFrameType::Result) {
                if (const auto result = DecodeResult(frame.Body))
                    Results.push_back(*result);
            } else if (frame.Type == TQbpFrameType::Event) {
                if (const auto event = DecodeEvent(frame.Body))
                    Events.push_back(*event);
            }
        }
    }

    TQbpFrameDecoder Decoder;
    std::deque<TQbpResult> Results;
    std::uint32_t NextId = 0;
};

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

    bool StartServer(const QStringList& options = {})
    {
        Name = UniqueServerName();
        Server = std::make_unique<QProcess>();
        Server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Server->start(Program(), QStringList{QStringLiteral("--name"), Name} + options);
        return QTest::qWaitFor([&] {
            QLocalSocket probe;
            probe.connectToServer(QbpSocketName(Name));
            return probe.waitForConnected(100) || Server->state() == QProcess::NotRunning;
        }, WaitMs) && Server->state() == QProcess::Running;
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
                 QStringLiteral("Der QBP-Server spricht die Protokollversion 1, nicht 99"));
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
        for (const char* line : {"type=123\n", "baud=115200\n", "timeout=200\n", "power=1\n", "clients=1\n", "dialog=0\n"})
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
            QByteArray bytes = EncodeFrame(TQbpFrameType::Call, QByteArray(int(length) - 1, '\0'));
            bytes[4] = char(type);
            return bytes.left(5);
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

    void badOptionIsRefused()
    {
        QProcess other;
        other.start(Program(), {QStringLiteral("--name"), UniqueServerName(), QStringLiteral("--baud"),
                                QStringLiteral("schnell")});
        QVERIFY(other.waitForFinished(WaitMs));
        QCOMPARE(other.exitCode(), 2);
    }

    void startedByAClientEndsAfterTheLastOneLeft()
    {
        cleanup();
        QVERIFY(StartServer({QStringLiteral("--auto-exit")}));
        {
            auto a = Client();
            auto b = Client();
            QVERIFY(a && b);
            a.reset();
            QVERIFY(IsTrue(b->Call(TQbpOperation::OpenChannel, Byte(0))));
        }
        QVERIFY(Server->waitForFinished(WaitMs));
        QCOMPARE(Server->exitStatus(), QProcess::NormalExit);
        QCOMPARE(Server->exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestQbpServer)
#include "tst_QbpServer.moc"
