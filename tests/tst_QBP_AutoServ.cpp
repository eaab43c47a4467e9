// TQBP_AutoServ against the real qbp-server: connecting or starting a server,
// the operations, events delivered outside calls, bounded waits and a lost
// server; and against a server played by the test for what qbp-server never
// does: broken or cut-off streams, OnQuit, closing at once, no result.

#include "FakeQbpServer.h"
#include "LoaderLink.h"
#include "link/QBP_Server_TLB.h"
#include "protocol/ServerStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace {

constexpr int WaitMs = 10000;

// The text of the error a call raises, empty when it raises none.
template <class F>
QString ErrorOf(F&& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Why the connection ended after the call: the link's calls do not wait,
// and a failure comes back as the connection's loss. Empty when none came.
template <class F>
QString LossOf(TQBP_AutoServ& link, F&& call)
{
    QSignalSpy lost(&link, &TDeviceLink::OnConnectionLost);
    call();
    if (!QTest::qWaitFor([&] { return !lost.isEmpty(); }, WaitMs))
        return {};
    return lost.first().at(1).toString();
}

// A server whose newest protocol version is newest: it refuses a newer one
// and ends the connection, as real ones do.
TFakeQbpServer::TScript ServerOfVersion(int newest)
{
    return [newest](const TQbpCall& call) -> TFakeQbpServer::TReaction {
        if (call.Operation != std::uint8_t(TQbpOperation::Hello))
            return TFakeQbpServer::Usual(call);
        const int asked = qFromBigEndian<std::uint16_t>(call.Argument.constData());
        if (asked > newest)
            return {EncodeResult({call.Id, true, QbpFalse, "Der QBP-Server spricht andere Protokollversionen"}), true};
        return {TFakeQbpServer::Result(call, QbpTrue, HelloArgument(std::uint16_t(newest)))
                    + TFakeQbpServer::Event(TQbpEventId::OnStartUp),
                false};
    };
}

QByteArray Bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// The stream broken in the ways a client must survive: bytes that are no
// frame, or a frame cut off by the end of the connection.
struct TBrokenStream {
    const char* Name;
    QByteArray Bytes;
    bool Close; // the server closes after them
};

QList<TBrokenStream> BrokenStreams()
{
    return {
        {"length 0", Bytes("00000000"), false},
        {"length above 64 KiB", Bytes("0001000102"), false},
        {"unknown frame type", Bytes("000000020900"), false},
        {"a call from the server", EncodeCall({7, 2, Bytes("FF")}), false},
        {"result body too short", Bytes("00000003020000"), false},
        {"event without dispatch id", Bytes("0000000103"), false},
        {"frame cut off, then closed", EncodeEvent({3, Bytes("06")}).left(6), true},
    };
}

} // namespace

class TestQBP_AutoServ : public QObject {
    Q_OBJECT
private:
    QString Name;
    std::unique_ptr<QProcess> OwnServer;
    QTemporaryDir Scratch;

    std::unique_ptr<TQBP_AutoServ> Link(TConnectKind kind = ckRunningOrNew)
    {
        auto link = std::make_unique<TQBP_AutoServ>();
        link->ServerName = Name;
        link->ServerProgram = QbpServerProgram();
        link->ConnectKind = kind;
        return link;
    }

    // A link to the test's own server: it never starts one of its own.
    std::unique_ptr<TQBP_AutoServ> FakeLink()
    {
        auto link = Link(ckRunningInstance);
        link->CallTimeoutMs = 500;
        return link;
    }

    // A server of the test's own, one it can stop and kill.
    bool StartOwnServer()
    {
        OwnServer = std::make_unique<QProcess>();
        OwnServer->start(QbpServerProgram(), {QStringLiteral("--name"), Name});
        return QTest::qWaitFor([&] { return ServerAnswers(Name) || OwnServer->state() == QProcess::NotRunning; },
                               WaitMs)
            && OwnServer->state() == QProcess::Running;
    }

private slots:
    // Where the loader finds qbp-server: beside itself (build folder, or the
    // installed bin folder), else on the search path.
    void serverProgramBesideOrOnPath_data()
    {
        QTest::addColumn<int>("beside"); // 0 none, 1 executable, 2 a file that is not executable
        QTest::addColumn<bool>("onPath");
        QTest::addColumn<QString>("found"); // "beside" or "path"
        QTest::newRow("both: beside wins") << 1 << true << QStringLiteral("beside");
        QTest::newRow("only on the path") << 0 << true << QStringLiteral("path");
        QTest::newRow("beside not executable") << 2 << true << QStringLiteral("path");
        QTest::newRow("nowhere: named beside") << 0 << false << QStringLiteral("beside");
    }
    void serverProgramBesideOrOnPath()
    {
        QFETCH(int, beside);
        QFETCH(bool, onPath);
        QFETCH(QString, found);
        QTemporaryDir own, path;
        const auto place = [](const QString& folder, bool executable) {
            QFile file(QDir(folder).filePath(QStringLiteral("qbp-server")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.close();
            if (executable)
                QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        };
        if (beside != 0)
            place(own.path(), beside == 1);
        if (onPath)
            place(path.path(), true);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", path.path().toLocal8Bit());
        const QString program = FindServerProgram(own.path());
        qputenv("PATH", oldPath);
        const QString expected = QDir(found == QStringLiteral("beside") ? own.path() : path.path())
                                     .filePath(QStringLiteral("qbp-server"));
        QCOMPARE(QFileInfo(program).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
    }

    void init()
    {
        Name = UniqueServerName(QStringLiteral("tst-autoserv"));
    }

    void cleanup()
    {
        if (OwnServer) {
            OwnServer->kill();
            OwnServer->waitForFinished(WaitMs);
            OwnServer.reset();
            QLocalServer::removeServer(QbpSocketName(Name));
        }
    }

    void startsAServerAndSharesIt()
    {
        QVERIFY(!ServerAnswers(Name));
        auto first = Link();
        QSignalSpy startUp(first.get(), &TQBP_AutoServ::OnStartUp);
        first->Connect();
        QVERIFY(first->Connected());
        QVERIFY(startUp.wait(WaitMs));
        QCOMPARE(startUp.first().at(0).value<QObject*>(), first.get());

        auto second = Link(ckRunningInstance);
        QVERIFY(OpenedChannel(*second, 0));
        QVERIFY(first->LineState().contains(QStringLiteral("clients=2\n")));

        // The server it started ends once both have gone, and takes its
        // socket along (a probing connection would keep it waiting).
        first.reset();
        second->Disconnect();
        QVERIFY(!second->Connected());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QbpSocketName(Name)), WaitMs);
    }

    void failsToConnect_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("error");
        QTest::newRow("running instance only")
            << int(ckRunningInstance) << QbpServerProgram() << QStringLiteral("läuft nicht");
        QTest::newRow("no such program")
            << int(ckRunningOrNew) << QStringLiteral("/nonexistent/qbp-server")
            << QStringLiteral("Der QBP-Server \"/nonexistent/qbp-server\" wurde nicht gefunden");
        const QString text = Scratch.filePath(QStringLiteral("qbp-server"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("no program\n") > 0);
        file.close();
        QTest::newRow("not a program")
            << int(ckRunningOrNew) << text
            << QStringLiteral("Der QBP-Server \"%1\" ist kein ausführbares Programm").arg(text);
        QTest::newRow("a folder") << int(ckRunningOrNew) << Scratch.path()
                                  << QStringLiteral("Der QBP-Server \"%1\" ist kein ausführbares Programm")
                                         .arg(Scratch.path());
    }
    void failsToConnect()
    {
        QFETCH(int, kind);
        QFETCH(QString, program);
        QFETCH(QString, error);
        auto link = Link(TConnectKind(kind));
        link->ServerProgram = program;
        const QString text = LossOf(*link, [&] { link->OpenChannel(0); });
        QVERIFY2(text.contains(error), qPrintable(text));
        // The user reads no name of the code.
        QVERIFY2(!text.contains(QStringLiteral("Connect")), qPrintable(text));
        QVERIFY(!link->Connected());
    }

    void operationsAndTheirResults()
    {
        auto a = Link();
        auto b = Link();
        QVERIFY(OpenedChannel(*a, 0));
        QVERIFY(!OpenedChannel(*b, 0));
        QVERIFY(OpenedChannel(*b, 3));
        ClosedChannel(*a);
        QVERIFY(OpenedChannel(*b, 0));
        b->Disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(OpenedChannel(*a, 0), WaitMs);

        // A call that the server refuses ends the connection, with its reason.
        const QString text = LossOf(*b, [&] { b->SendBlock(QByteArray::fromHex("F0000810")); });
        QCOMPARE(text, QStringLiteral("Kein QBP-Kanal geöffnet (Block senden)"));
        QVERIFY(!b->Connected());
        QCOMPARE(ErrorOf([&] { a->Configure(QStringLiteral("drop=x")); }),
                 QStringLiteral("Ungültige Einstellung \"drop=x\" (Einstellen)"));
        a->ShowConnectDialog();
        QVERIFY(a->LineState().contains(QStringLiteral("dialog=1\n")));
    }

    // A block too long for one frame fails before it is sent: the server
    // would call the frame malformed and close the connection.
    void blockTooLongForAFrameFailsAlone()
    {
        auto link = Link();
        QVERIFY(OpenedChannel(*link, 0));
        QCOMPARE(ErrorOf([&] { link->SendBlock(QByteArray(65531, '\x12')); }),
                 QStringLiteral("Ein QBP-Rahmen von 65537 Bytes ist länger als die erlaubten 65536 Bytes (Block senden)"));
        QVERIFY(link->Connected());
        const TRequestId request = link->SendBlock(QByteArray(65530, '\x12'));
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QVERIFY(received.wait(WaitMs));
        QCOMPARE(received.first().at(1).toByteArray(), QByteArray("\x15"));
        QCOMPARE(received.first().at(2).toULongLong(), request);
        ClosedChannel(*link);
    }

    void eventsComeAfterTheCallThroughTheEventLoop()
    {
        auto link = Link();
        link->Connect();
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QVERIFY(OpenedChannel(*link, 0));
        link->SendCommand(0x01);
        // The answer is read with the result, but waits for the event loop;
        // so does the one that arrives during the next call.
        link->LineState();
        link->SendCommand(0xFF);
        link->LineState();
        QCOMPARE(received.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, WaitMs);
        const QVariant identification = received.at(0).at(1).value<QVariant>();
        QCOMPARE(identification.typeId(), int(QMetaType::QByteArray));
        QCOMPARE(identification.toByteArray(), QByteArray("\x06K455-004711"));
        QCOMPARE(received.at(1).at(1).value<QVariant>().toByteArray(), QByteArray("\x06"));
        QCOMPARE(received.at(0).at(0).value<QObject*>(), link.get());
    }

    void blocksCarryZeroBytes()
    {
        auto link = Link();
        QVERIFY(OpenedChannel(*link, 0));
        const QByteArray data("SK7PRG\0\0\x01\0", 10);
        link->SendBlock(QByteArray::fromHex("1201000800") + data);
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QVERIFY(received.wait(WaitMs));
        const QString path = QDir::temp().filePath(Name + QStringLiteral(".ram"));
        link->SaveRam(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().mid(0x0800, data.size()), data);
        file.remove();
    }

    void timeOutEvent()
    {
        auto link = Link();
        link->Configure(QStringLiteral("timeout=100"));
        QSignalSpy timedOut(link.get(), &TQBP_AutoServ::OnTimeOut);
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QVERIFY(OpenedChannel(*link, 5));
        link->SendCommand(0x01);
        QVERIFY(timedOut.wait(WaitMs));
        QCOMPARE(timedOut.first().at(0).value<QObject*>(), link.get());
        QCOMPARE(received.count(), 0);
    }

    void disconnectDropsQueuedEvents()
    {
        auto link = Link();
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QVERIFY(OpenedChannel(*link, 0));
        link->SendCommand(0x01);
        link->LineState(); // the identification's answer is queued by now
        link->Disconnect();
        QVERIFY(OpenedChannel(*link, 0));
        link->SendCommand(0xFF);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, WaitMs);
        QCOMPARE(received.first().at(1).value<QVariant>().toByteArray(), QByteArray("\x06"));
    }

    void serverThatDoesNotAnswerIsGivenUp()
    {
        QVERIFY(StartOwnServer());
        auto link = Link();
        link->CallTimeoutMs = 300;
        QVERIFY(OpenedChannel(*link, 0));
        ::kill(pid_t(OwnServer->processId()), SIGSTOP);
        QCOMPARE(LossOf(*link, [&] { link->SendCommand(0xFF); }),
                 QStringLiteral("Der QBP-Server antwortet nicht (Befehl senden)"));
        QVERIFY(!link->Connected());

        // Gone for good: the next request starts a server of its own.
        OwnServer->kill();
        QVERIFY(OwnServer->waitForFinished(WaitMs));
        QVERIFY(OpenedChannel(*link, 0));
        QVERIFY(link->LineState().contains(QStringLiteral("clients=1\n")));
    }

    void lostServerIsReportedAndReplaced()
    {
        QVERIFY(StartOwnServer());
        auto link = Link();
        QSignalSpy lost(link.get(), &TQBP_AutoServ::OnConnectionLost);
        QVERIFY(OpenedChannel(*link, 0));
        OwnServer->kill();
        QVERIFY(lost.wait(WaitMs));
        QCOMPARE(lost.first().at(1).toString(), QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen"));
        QVERIFY(!link->Connected());
        QVERIFY(OpenedChannel(*link, 0));
        QCOMPARE(lost.count(), 1);
    }

    // Gone before the event loop could tell the component: the call goes
    // nowhere, and the loss is told once.
    void lostBeforeACallIsToldOnce()
    {
        QVERIFY(StartOwnServer());
        auto link = Link();
        QSignalSpy lost(link.get(), &TQBP_AutoServ::OnConnectionLost);
        QVERIFY(OpenedChannel(*link, 0));
        OwnServer->kill();
        QVERIFY(OwnServer->waitForFinished(WaitMs));
        link->SendCommand(0xFF);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, WaitMs);
        QCOMPARE(lost.first().at(1).toString(), QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen"));
        QVERIFY(!link->Connected());
        QTest::qWait(100);
        QCOMPARE(lost.count(), 1);
    }

    // Bytes that are no frame, or a frame cut off, in place of a call's
    // result: the connection is given up, and its loss told.
    void brokenStreamDuringACall_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("close");
        for (const TBrokenStream& stream : BrokenStreams())
            QTest::newRow(stream.Name) << stream.Bytes << stream.Close;
    }
    void brokenStreamDuringACall()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, close);
        TFakeQbpServer server([bytes, close](const TQbpCall& call) -> TFakeQbpServer::TReaction {
            if (call.Operation == std::uint8_t(TQbpOperation::OpenChannel))
                return {bytes, close};
            return TFakeQbpServer::Usual(call);
        });
        QVERIFY(server.Listen(Name));
        Q_UNUSED(close);
        auto link = FakeLink();
        QSignalSpy channels(link.get(), &TDeviceLink::OnChannel);
        QCOMPARE(LossOf(*link, [&] { link->OpenChannel(0); }),
                 QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen"));
        QVERIFY(!link->Connected());
        QCOMPARE(channels.count(), 0);
        // The next call connects afresh.
        link->Connect();
        QCOMPARE(server.Connections(), 2);
    }

    // The same between calls, or right behind a result: the loss is reported
    // as an event, and nothing waits for more.
    void brokenStreamBetweenCalls_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("behindResult");
        for (const bool behind : {false, true}) {
            for (const TBrokenStream& stream : BrokenStreams())
                QTest::addRow("%s, %s", stream.Name, behind ? "behind a result" : "alone")
                    << stream.Bytes << stream.Close << behind;
        }
    }
    void brokenStreamBetweenCalls()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, close);
        QFETCH(bool, behindResult);
        TFakeQbpServer server([=](const TQbpCall& call) -> TFakeQbpServer::TReaction {
            if (behindResult && call.Operation == std::uint8_t(TQbpOperation::OpenChannel))
                return {TFakeQbpServer::Result(call) + bytes, close};
            return TFakeQbpServer::Usual(call);
        });
        QVERIFY(server.Listen(Name));
        Q_UNUSED(close);
        auto link = FakeLink();
        QSignalSpy lost(link.get(), &TQBP_AutoServ::OnConnectionLost);
        // Behind its result, the channel's opening may not be told: the
        // connection it was for may have gone by then.
        const bool opened = OpenedChannel(*link, 0);
        QVERIFY(opened || behindResult);
        if (!behindResult)
            server.Send(bytes, close);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, WaitMs);
        QCOMPARE(lost.first().at(1).toString(), QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen"));
        QVERIFY(!link->Connected());
        link->Connect();
        QCOMPARE(server.Connections(), 2);
    }

    void resultThatNeverComes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("answers"); // told before the connection is given up
        const TQbpCall other{4711, std::uint8_t(TQbpOperation::SendCommand), {}};
        QTest::newRow("nothing") << QByteArray() << 0;
        QTest::newRow("the result of another call") << TFakeQbpServer::Result(other) << 0;
        QTest::newRow("half a result") << TFakeQbpServer::Result(other).left(7) << 0;
        QTest::newRow("events only") << TFakeQbpServer::Event(TQbpEventId::OnTimeOut)
                                            + TFakeQbpServer::Event(TQbpEventId::OnReceive, Bytes("06"))
                                     << 2;
    }
    void resultThatNeverComes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, answers);
        TFakeQbpServer server([bytes](const TQbpCall& call) -> TFakeQbpServer::TReaction {
            if (call.Operation == std::uint8_t(TQbpOperation::SendCommand))
                return {bytes, false};
            return TFakeQbpServer::Usual(call);
        });
        QVERIFY(server.Listen(Name));
        auto link = FakeLink();
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QSignalSpy timedOut(link.get(), &TQBP_AutoServ::OnTimeOut);
        QSignalSpy startUp(link.get(), &TQBP_AutoServ::OnStartUp);
        QVERIFY(OpenedChannel(*link, 0));
        QTRY_COMPARE_WITH_TIMEOUT(startUp.count(), 1, WaitMs);
        QCOMPARE(LossOf(*link, [&] { link->SendCommand(0xFF); }),
                 QStringLiteral("Der QBP-Server antwortet nicht (Befehl senden)"));
        QVERIFY(!link->Connected());

        // The next call connects afresh, and its OnStartUp comes after what
        // was told of the connection given up.
        QVERIFY(OpenedChannel(*link, 0));
        QTRY_COMPARE_WITH_TIMEOUT(startUp.count(), 2, WaitMs);
        QCOMPARE(server.Connections(), 2);
        QCOMPARE(received.count() + timedOut.count(), answers);
    }

    void onQuitEndsTheConnectionWithoutLoss()
    {
        TFakeQbpServer server;
        QVERIFY(server.Listen(Name));
        auto link = FakeLink();
        QSignalSpy quit(link.get(), &TQBP_AutoServ::OnQuit);
        QSignalSpy lost(link.get(), &TQBP_AutoServ::OnConnectionLost);
        QVERIFY(OpenedChannel(*link, 0));
        server.Send(TFakeQbpServer::Event(TQbpEventId::OnQuit), true);
        QVERIFY(quit.wait(WaitMs));
        QCOMPARE(quit.first().at(0).value<QObject*>(), link.get());
        QTRY_VERIFY_WITH_TIMEOUT(!link->Connected(), WaitMs);
        QCOMPARE(lost.count(), 0);
        QVERIFY(OpenedChannel(*link, 0));
        QCOMPARE(server.Connections(), 2);
    }

    // A server older than the link refuses the link's version, as real ones
    // do, and ends the connection: the link speaks the version before, down
    // to the server's own, and then sends its blocks one at a time.
    void olderServerIsSpokenToInItsVersion_data()
    {
        QTest::addColumn<int>("newest"); // the server's newest version
        QTest::addColumn<int>("inFlight");
        QTest::newRow("version 3") << 3 << 1;
        QTest::newRow("version 2") << 2 << 1;
        QTest::newRow("as new as the link") << int(QbpProtocolVersion) << int(TQBP_AutoServ::QueuedBlocksInFlight);
    }
    void olderServerIsSpokenToInItsVersion()
    {
        QFETCH(int, newest);
        QFETCH(int, inFlight);
        TFakeQbpServer server(ServerOfVersion(newest));
        QVERIFY(server.Listen(Name));
        auto link = FakeLink();
        link->Connect();
        QVERIFY(link->Connected());
        QCOMPARE(link->BlocksInFlight(), inFlight);
        QList<int> hellos;
        for (const TQbpCall& call : server.Calls())
            if (call.Operation == std::uint8_t(TQbpOperation::Hello))
                hellos << qFromBigEndian<std::uint16_t>(call.Argument.constData());
        QList<int> expected;
        for (int version = QbpProtocolVersion; version >= newest; --version)
            expected << version;
        QCOMPARE(hellos, expected);
        QCOMPARE(server.Connections(), expected.size());
    }

    // Each answer reaches the conversation under the request it answers:
    // named by a server of version 5, in any order; paired by position with
    // the requests that expect one by an older server, which answers in
    // order and never answers a power-off.
    void answersNameTheirRequests_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("reversed"); // the server answers the later request first
        QTest::newRow("version 3, by position past the power-off") << 3 << false;
        QTest::newRow("version 5, named") << 5 << false;
        QTest::newRow("version 5, named, the later request answered first") << 5 << true;
    }
    void answersNameTheirRequests()
    {
        QFETCH(int, version);
        QFETCH(bool, reversed);
        TFakeQbpServer server(ServerOfVersion(version));
        QVERIFY(server.Listen(Name));
        auto link = FakeLink();
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QVERIFY(OpenedChannel(*link, 0));
        const TRequestId identify = link->SendCommand(0x01);
        link->SendCommand(0xFE);
        const TRequestId reset = link->SendCommand(0xFF);
        QVERIFY(identify != reset);
        QList<std::uint32_t> calls;
        QVERIFY(QTest::qWaitFor([&] {
            calls.clear();
            for (const TQbpCall& call : server.Calls())
                if (call.Operation == std::uint8_t(TQbpOperation::SendCommand) && call.Argument != QByteArray("\xFE"))
                    calls << call.Id;
            return calls.size() == 2;
        }, WaitMs));
        if (reversed)
            std::swap(calls[0], calls[1]);
        const auto answer = [version](std::uint32_t call, const QByteArray& reply) {
            return TFakeQbpServer::Event(TQbpEventId::OnReceive,
                                         version >= QbpNamedAnswersVersion ? NamedAnswerData(call, reply) : reply);
        };
        server.Send(answer(calls[0], "\x06K455") + answer(calls[1], "\x15"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, WaitMs);
        const TRequestId first = reversed ? reset : identify;
        const TRequestId second = reversed ? identify : reset;
        QCOMPARE(received[0].at(2).toULongLong(), first);
        QCOMPARE(received[0].at(1).toByteArray(), QByteArray("\x06K455"));
        QCOMPARE(received[1].at(2).toULongLong(), second);
        QCOMPARE(received[1].at(1).toByteArray(), QByteArray("\x15"));
    }

    void serverThatClosesAtOnce()
    {
        TFakeQbpServer server;
        server.CloseOnConnect = true;
        QVERIFY(server.Listen(Name));
        auto link = Link();
        QSignalSpy lost(link.get(), &TQBP_AutoServ::OnConnectionLost);
        QCOMPARE(ErrorOf([&] { link->Connect(); }), QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen (Verbindungsaufbau)"));
        QVERIFY(!link->Connected());
        // Tried once more, in case it was a server just ending.
        QCOMPARE(server.Connections(), 2);
        QCOMPARE(lost.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestQBP_AutoServ)
#include "tst_QBP_AutoServ.moc"
