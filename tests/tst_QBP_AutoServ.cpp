// TQBP_AutoServ against the real qbp-server: connecting or starting a server,
// the operations, events delivered outside calls, bounded waits and a lost
// server.

#include "LoaderLink.h"
#include "link/QBP_Server_TLB.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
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

} // namespace

class TestQBP_AutoServ : public QObject {
    Q_OBJECT
private:
    QString Name;
    std::unique_ptr<QProcess> OwnServer;

    std::unique_ptr<TQBP_AutoServ> Link(TConnectKind kind = ckRunningOrNew)
    {
        auto link = std::make_unique<TQBP_AutoServ>();
        link->ServerName = Name;
        link->ServerProgram = QbpServerProgram();
        link->ConnectKind = kind;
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
        QCOMPARE(second->OpenChannel(0), QbpTrue);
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
            << int(ckRunningInstance) << QbpServerProgram() << QStringLiteral("läuft nicht (Connect)");
        QTest::newRow("no such program")
            << int(ckRunningOrNew) << QStringLiteral("/nonexistent/qbp-server")
            << QStringLiteral("Der QBP-Server \"/nonexistent/qbp-server\" kann nicht gestartet werden");
    }
    void failsToConnect()
    {
        QFETCH(int, kind);
        QFETCH(QString, program);
        QFETCH(QString, error);
        auto link = Link(TConnectKind(kind));
        link->ServerProgram = program;
        const QString text = ErrorOf([&] { link->OpenChannel(0); });
        QVERIFY2(text.contains(error), qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral("(Connect)")));
        QVERIFY(!link->Connected());
    }

    void operationsAndTheirResults()
    {
        auto a = Link();
        auto b = Link();
        QCOMPARE(a->OpenChannel(0), QbpTrue);
        QCOMPARE(b->OpenChannel(0), QbpFalse);
        QCOMPARE(b->OpenChannel(3), QbpTrue);
        QCOMPARE(a->CloseChannel(), QbpTrue);
        QCOMPARE(a->CloseChannel(), QbpFalse);
        QCOMPARE(b->OpenChannel(0), QbpTrue);
        b->Disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(a->OpenChannel(0), QbpTrue, WaitMs);

        const QString text = ErrorOf([&] { b->SendBlock(QByteArray::fromHex("F0000810")); });
        QCOMPARE(text, QStringLiteral("Kein QBP-Kanal geöffnet (SendBlock)"));
        QVERIFY(b->Connected());
        QCOMPARE(ErrorOf([&] { a->Configure(QStringLiteral("drop=x")); }),
                 QStringLiteral("Ungültige Einstellung \"drop=x\" (Configure)"));
        a->ShowConnectDialog();
        QVERIFY(a->LineState().contains(QStringLiteral("dialog=1\n")));
    }

    // A block too long for one frame fails before it is sent: the server
    // would call the frame malformed and close the connection.
    void blockTooLongForAFrameFailsAlone()
    {
        auto link = Link();
        QCOMPARE(link->OpenChannel(0), QbpTrue);
        QCOMPARE(ErrorOf([&] { link->SendBlock(QByteArray(65531, '\x12')); }),
                 QStringLiteral("Ein QBP-Rahmen von 65537 Bytes ist länger als die erlaubten 65536 Bytes (SendBlock)"));
        QVERIFY(link->Connected());
        QCOMPARE(link->SendBlock(QByteArray(65530, '\x12')), QbpTrue);
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QVERIFY(received.wait(WaitMs));
        QCOMPARE(received.first().at(1).toByteArray(), QByteArray("\x15"));
        QCOMPARE(link->CloseChannel(), QbpTrue);
    }

    void eventsComeAfterTheCallThroughTheEventLoop()
    {
        auto link = Link();
        link->Connect();
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QCOMPARE(link->OpenChannel(0), QbpTrue);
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
        QCOMPARE(link->OpenChannel(0), QbpTrue);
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
        QCOMPARE(link->OpenChannel(5), QbpTrue);
        link->SendCommand(0x01);
        QVERIFY(timedOut.wait(WaitMs));
        QCOMPARE(timedOut.first().at(0).value<QObject*>(), link.get());
        QCOMPARE(received.count(), 0);
    }

    void disconnectDropsQueuedEvents()
    {
        auto link = Link();
        QSignalSpy received(link.get(), &TQBP_AutoServ::OnReceive);
        QCOMPARE(link->OpenChannel(0), QbpTrue);
        link->SendCommand(0x01);
        link->LineState(); // the identification's answer is queued by now
        link->Disconnect();
        QCOMPARE(link->OpenChannel(0), QbpTrue);
        link->SendCommand(0xFF);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, WaitMs);
        QCOMPARE(received.first().at(1).value<QVariant>().toByteArray(), QByteArray("\x06"));
    }

    void serverThatDoesNotAnswerIsGivenUp()
    {
        QVERIFY(StartOwnServer());
        auto link = Link();
        link->CallTimeoutMs = 300;
        QCOMPARE(link->OpenChannel(0), QbpTrue);
        ::kill(pid_t(OwnServer->processId()), SIGSTOP);
        QCOMPARE(ErrorOf([&] { link->SendCommand(0xFF); }),
                 QStringLiteral("Der QBP-Server antwortet nicht (SendCommand)"));
        QVERIFY(!link->Connected());

        // Gone for good: the next request starts a server of its own.
        OwnServer->kill();
        QVERIFY(OwnServer->waitForFinished(WaitMs));
        QCOMPARE(link->OpenChannel(0), QbpTrue);
        QVERIFY(link->LineState().contains(QStringLiteral("clients=1\n")));
    }

    void lostServerIsReportedAndReplaced()
    {
        QVERIFY(StartOwnServer());
        auto link = Link();
        QSignalSpy lost(link.get(), &TQBP_AutoServ::OnConnectionLost);
        QCOMPARE(link->OpenChannel(0), QbpTrue);
        OwnServer->kill();
        QVERIFY(lost.wait(WaitMs));
        QCOMPARE(lost.first().at(1).toString(), QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen"));
        QVERIFY(!link->Connected());
        QCOMPARE(link->OpenChannel(0), QbpTrue);
        QCOMPARE(lost.count(), 1);
    }

    void lostDuringACallRaisesInstead()
    {
        QVERIFY(StartOwnServer());
        auto link = Link();
        QSignalSpy lost(link.get(), &TQBP_AutoServ::OnConnectionLost);
        QCOMPARE(link->OpenChannel(0), QbpTrue);
        // Gone before the event loop could tell the component.
        OwnServer->kill();
        QVERIFY(OwnServer->waitForFinished(WaitMs));
        QCOMPARE(ErrorOf([&] { link->SendCommand(0xFF); }),
                 QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen (SendCommand)"));
        QVERIFY(!link->Connected());
        QCOMPARE(link->CloseChannel(), QbpFalse);
        QCOMPARE(lost.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestQBP_AutoServ)
#include "tst_QBP_AutoServ.moc"
