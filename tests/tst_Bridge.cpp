// qbp-server --bridge: standard input and output joined to a local server,
// started when none runs; and what a forced command lets through.

#include "ServerLink.h"
#include "protocol/QbpProtocol.h"
#include "server/Bridge.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

constexpr int WaitMs = 60000;

} // namespace

class TestBridge : public QObject {
    Q_OBJECT
private slots:
    void forcedCommand_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<bool>("unset");
        QTest::addColumn<QString>("refusal");
        const QString allowedOnly = QStringLiteral("Dieser Zugang erlaubt nur das Telefon \"K7-3\" (qbp-server --bridge K7-3), nicht \"%1\".");
        QTest::newRow("no forced command") << "" << true << "";
        QTest::newRow("the bridge asked for") << "qbp-server --bridge K7-3" << false << "";
        QTest::newRow("another far program, quoted name") << "/opt/k7/qbp-server --bridge 'K7-3'" << false << "";
        QTest::newRow("another telephone") << "qbp-server --bridge K7-4" << false
                                           << "Dieser Zugang erlaubt nur das Telefon \"K7-3\", nicht \"K7-4\".";
        QTest::newRow("a shell") << "" << false << allowedOnly.arg("");
        QTest::newRow("another command") << "cat /etc/passwd" << false << allowedOnly.arg("cat /etc/passwd");
        QTest::newRow("the bridge and more") << "qbp-server --bridge K7-3 --list" << false
                                             << allowedOnly.arg("qbp-server --bridge K7-3 --list");
        QTest::newRow("a second bridge") << "qbp-server --bridge K7-3; qbp-server --bridge K7-4" << false
                                         << allowedOnly.arg("qbp-server --bridge K7-3; qbp-server --bridge K7-4");
    }
    void forcedCommand()
    {
        QFETCH(QString, original);
        QFETCH(bool, unset);
        QFETCH(QString, refusal);
        const std::optional<QString> refused
            = ForcedCommandRefusal(QStringLiteral("K7-3"), unset ? std::nullopt : std::optional(original));
        QCOMPARE(refused.value_or(QString()), refusal);
    }

    // The bridge starts the server, carries a Hello and its answer, and
    // ends with its input; the server it started ends by itself after.
    void carriesFramesAndEndsWithItsInput()
    {
        const QString name = UniqueServerName(QStringLiteral("bridge"));
        QProcess bridge;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("SSH_ORIGINAL_COMMAND"));
        bridge.setProcessEnvironment(environment);
        bridge.start(QbpServerProgram(), {QStringLiteral("--bridge"), name});
        QVERIFY(bridge.waitForStarted(WaitMs));
        bridge.write(EncodeCall({7, std::uint8_t(TQbpOperation::Hello), HelloArgument(QbpProtocolVersion)}));
        TQbpFrameDecoder decoder;
        std::optional<TQbpResult> result;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            decoder.Append(bridge.readAllStandardOutput());
            TQbpFrame frame;
            while (decoder.Next(frame) == TQbpFrameDecoder::FrameReady)
                if (frame.Type == TQbpFrameType::Result)
                    result = DecodeResult(frame.Body);
            return result.has_value();
        }()), WaitMs);
        QCOMPARE(result->Id, 7u);
        QVERIFY(!result->Failed);
        QVERIFY(ServerAnswers(name));
        bridge.closeWriteChannel();
        QVERIFY(bridge.waitForFinished(WaitMs));
        QCOMPARE(bridge.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bridge.exitCode(), 0);
        // Watched by its socket: a probe would be a client that keeps it.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QbpSocketName(name)), WaitMs);
    }

    // A forced command that asks for another telephone gets no connection.
    void refusesAnotherTelephone()
    {
        QProcess bridge;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSH_ORIGINAL_COMMAND"), QStringLiteral("qbp-server --bridge K7-4"));
        bridge.setProcessEnvironment(environment);
        const QString name = UniqueServerName(QStringLiteral("bridge"));
        bridge.start(QbpServerProgram(), {QStringLiteral("--bridge"), name});
        QVERIFY(bridge.waitForFinished(WaitMs));
        QCOMPARE(bridge.exitCode(), 3);
        QCOMPARE(QString::fromLocal8Bit(bridge.readAllStandardError()),
                 QStringLiteral("qbp-server: Dieser Zugang erlaubt nur das Telefon \"%1\", nicht \"K7-4\".\n").arg(name));
        QVERIFY(!ServerAnswers(name));
    }
};

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_Bridge.moc"
