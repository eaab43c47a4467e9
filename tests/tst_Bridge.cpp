// qbp-server --bridge: standard input and output joined to a local server,
// started when none runs; what a forced command lets through; and the person
// it names to the server, which no client can name for itself.

#include "ServerLink.h"
#include "protocol/QbpProtocol.h"
#include "protocol/ServerAddress.h"
#include "server/Bridge.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <map>

namespace {

// Limit in milliseconds for each wait on a bridge process. The waits end as soon as their
// condition holds, so a passing test does not take this long.
constexpr int WaitMs = 60000;

} // namespace

// Two of the tests call ForcedCommandRefusal() and PersonRefusal() directly with rows of data; the
// others run the real server program with --bridge and speak frames through its standard input and
// output. Each bridge gets a server name of its own from UniqueServerName(), so it meets no server
// of another test. A bridge takes what ssh was asked for from its environment, so each process
// test sets or removes those variables before the start.
class TestBridge : public QObject {
    Q_OBJECT
private slots:
    void forcedCommand_data()
    {
        QTest::addColumn<QString>("original");
        // Tells a variable that is not set (passed as nullopt) from one that is set but empty.
        // With an empty original, true is accepted and false is refused as a shell.
        QTest::addColumn<bool>("unset");
        QTest::addColumn<QString>("refusal");
        const QString allowedOnly = QStringLiteral("Dieser Zugang erlaubt nur das Telefon \"K7-3\" (qbp-server --bridge K7-3), nicht \"%1\".");
        QTest::newRow("no forced command") << "" << true << "";
        QTest::newRow("the bridge asked for") << "qbp-server --bridge K7-3" << false << "";
        QTest::newRow("another far program, quoted name") << "/opt/k7/qbp-server --bridge 'K7-3'" << false << "";
        // A well-formed request for another telephone is answered with the shorter text, which
        // names just the two telephones; the rows built from allowedOnly quote the whole command.
        QTest::newRow("another telephone") << "qbp-server --bridge K7-4" << false
                                           << "Dieser Zugang erlaubt nur das Telefon \"K7-3\", nicht \"K7-4\".";
        QTest::newRow("a shell") << "" << false << allowedOnly.arg("");
        QTest::newRow("another command") << "cat /etc/passwd" << false << allowedOnly.arg("cat /etc/passwd");
        QTest::newRow("the bridge and more") << "qbp-server --bridge K7-3 --list" << false
                                             << allowedOnly.arg("qbp-server --bridge K7-3 --list");
        // The first half alone would be accepted. The whole line is compared, so a command
        // appended with a semicolon is refused and quoted in full.
        QTest::newRow("a second bridge") << "qbp-server --bridge K7-3; qbp-server --bridge K7-4" << false
                                         << allowedOnly.arg("qbp-server --bridge K7-3; qbp-server --bridge K7-4");
        // The key names its person; a client that names itself is not heard.
        const QString selfNamed = QStringLiteral("Dieser Zugang nennt seinen Benutzer selbst; einen Namen des Clients "
                                                 "(--as) nimmt er nicht an.");
        QTest::newRow("a name asked for") << "qbp-server --bridge K7-3 --as anna" << false << selfNamed;
        // The name is found in the joined spelling too, and also when it stands before --bridge.
        QTest::newRow("a name asked for, joined") << "qbp-server --as=anna --bridge K7-3" << false << selfNamed;
    }

    // --as counts only where the forced command of a key gives it: under ssh
    // without one, the command is the client's own.
    void personName_data()
    {
        QTest::addColumn<QString>("person"); // empty: no --as
        // underSsh and forced go to PersonRefusal() as plain flags, so no ssh is needed to try
        // their combinations.
        QTest::addColumn<bool>("underSsh");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("refusal");
        const QString clientsOwn = QStringLiteral("--as gilt nur im erzwungenen Befehl eines Schlüssels (authorized_keys: "
                                                  "command=\"qbp-server --bridge NAME --as NAME\"), nicht im Befehl des "
                                                  "Clients.");
        QTest::newRow("none") << "" << true << false << "";
        QTest::newRow("the forced command's") << "anna" << true << true << "";
        // Without ssh the user starts the bridge directly, so a name is accepted although no
        // forced command gives it.
        QTest::newRow("on this machine, no ssh") << "anna" << false << false << "";
        QTest::newRow("the client's own command") << "anna" << true << false << clientsOwn;
        // Forced is true here and in the next row, so that the refusal comes from the name itself
        // and not from where it was given.
        QTest::newRow("a name with a blank") << "anna berg" << true << true
                                             << "--as anna berg: Der Name enthält \" \"; erlaubt sind Buchstaben, "
                                                "Ziffern und -._@+~.";
        // 65 characters is one more than the 64 allowed, the shortest name that is too long.
        QTest::newRow("a name too long") << QString(65, QLatin1Char('a')) << true << true
                                         << "--as " + QString(65, QLatin1Char('a')) + ": Der Name ist länger als 64 Zeichen.";
    }
    void personName()
    {
        QFETCH(QString, person);
        QFETCH(bool, underSsh);
        QFETCH(bool, forced);
        QFETCH(QString, refusal);
        // An empty person in the table stands for no --as at all, which the function takes as
        // nullopt.
        const std::optional<QString> refused
            = PersonRefusal(person.isEmpty() ? std::nullopt : std::optional(person), underSsh, forced);
        // No refusal becomes an empty string, so a row with an empty refusal expects the name to
        // be accepted.
        QCOMPARE(refused.value_or(QString()), refusal);
    }

    // The bridge names its person to the server before the client speaks:
    // the server calls the holder so, and a client that tries to name itself
    // through the bridge loses its connection.
    void namesItsPersonFirst_data()
    {
        QTest::addColumn<bool>("clientNamesItself");
        QTest::newRow("the client speaks") << false;
        QTest::newRow("the client names itself") << true;
    }
    void namesItsPersonFirst()
    {
        QFETCH(bool, clientNamesItself);
        const QString name = UniqueServerName(QStringLiteral("bridge"));
        QProcess bridge;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables would be inherited if the test itself runs in an ssh session, and the
        // bridge would then judge --as as given under ssh. Without them the case is the local one,
        // where --as is accepted.
        environment.remove(QStringLiteral("SSH_ORIGINAL_COMMAND"));
        environment.remove(QStringLiteral("SSH_CONNECTION"));
        bridge.setProcessEnvironment(environment);
        bridge.start(QbpServerProgram(), {QStringLiteral("--bridge"), name, QStringLiteral("--as"), QStringLiteral("anna")});
        QVERIFY(bridge.waitForStarted(WaitMs));
        // Lives outside resultOf(), so a frame that arrives in two pieces is completed by a later
        // read.
        TQbpFrameDecoder decoder;
        // Results by call id. One read may bring the answers to several calls; those not waited
        // for yet are kept here.
        std::map<std::uint32_t, TQbpResult> results;
        // Writes the call and does not wait for its result, so several calls can be on their way
        // at once.
        const auto call = [&](std::uint32_t id, TQbpOperation operation, const QByteArray& argument) {
            bridge.write(EncodeCall({id, std::uint8_t(operation), argument}));
        };
        // Collects frames until the result with this id is there. It also stops when the bridge
        // has ended, so that a lost connection gives nullopt at once instead of after WaitMs. The
        // map decides the outcome, which is why the value of qWaitFor() is dropped.
        const auto resultOf = [&](std::uint32_t id) {
            (void)QTest::qWaitFor([&] {
                decoder.Append(bridge.readAllStandardOutput());
                TQbpFrame frame;
                while (decoder.Next(frame) == TQbpFrameDecoder::FrameReady)
                    if (frame.Type == TQbpFrameType::Result)
                        if (const std::optional<TQbpResult> result = DecodeResult(frame.Body))
                            results[result->Id] = *result;
                return results.count(id) > 0 || bridge.state() == QProcess::NotRunning;
            }, WaitMs);
            return results.count(id) > 0 ? std::optional(results.at(id)) : std::nullopt;
        };
        // Sent before the Hello, in the place where a client would have to name itself to be
        // first.
        if (clientNamesItself)
            call(1, TQbpOperation::Vouch, "mallory");
        call(2, TQbpOperation::Hello, HelloArgument(QbpProtocolVersion));
        // The argument is a single zero byte: the channel whose holder is read below as holder0.
        call(3, TQbpOperation::OpenChannel, QByteArray(1, '\0'));
        call(4, TQbpOperation::LineState, {});
        if (clientNamesItself) {
            // Nothing has been read from the bridge up to here. Once it has ended, resultOf(2)
            // decodes whatever it left behind, and the Hello must have no result among it.
            QVERIFY(bridge.waitForFinished(WaitMs));
            QVERIFY(results.empty() && !resultOf(2));
            return;
        }
        // Waiting for the last call is enough: the answers to 2 and 3 are taken into the map on
        // the way.
        const std::optional<TQbpResult> state = resultOf(4);
        QVERIFY(state && !state->Failed);
        const std::map<QString, QString> values = QbpStateValues(QString::fromUtf8(state->Data));
        // The holder's text may go on after the name, so the part before the first blank is
        // compared: "anna" out of "anna ...".
        QCOMPARE(values.at(QStringLiteral("holder0")).section(QLatin1Char(' '), 0, 0), QStringLiteral("anna"));
        // The end of its input is what ends the bridge; without this the wait below would run to
        // its limit.
        bridge.closeWriteChannel();
        QVERIFY(bridge.waitForFinished(WaitMs));
        QCOMPARE(bridge.exitCode(), 0);
    }
    void forcedCommand()
    {
        QFETCH(QString, original);
        QFETCH(bool, unset);
        QFETCH(QString, refusal);
        // K7-3 is the telephone the forced command allows in all rows; the rows vary what the
        // client asked for.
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
        // A value inherited from an ssh session would be taken as the client's request and could
        // be refused.
        environment.remove(QStringLiteral("SSH_ORIGINAL_COMMAND"));
        bridge.setProcessEnvironment(environment);
        bridge.start(QbpServerProgram(), {QStringLiteral("--bridge"), name});
        QVERIFY(bridge.waitForStarted(WaitMs));
        // The id 7 is arbitrary; it must come back in the result, which ties the answer to this
        // call.
        bridge.write(EncodeCall({7, std::uint8_t(TQbpOperation::Hello), HelloArgument(QbpProtocolVersion)}));
        TQbpFrameDecoder decoder;
        std::optional<TQbpResult> result;
        // The lambda is run again until it returns true, so decoder and result are kept outside
        // it. The extra parentheses keep commas inside it from splitting the macro's arguments.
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
        // Reaches the server by its name and not through the bridge, which shows that a server of
        // that name really runs.
        QVERIFY(ServerAnswers(name));
        bridge.closeWriteChannel();
        QVERIFY(bridge.waitForFinished(WaitMs));
        // An exit code has a meaning after a normal exit only, so the status is checked first.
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
        // The bridge below is started for a unique name, so K7-4 is another telephone than the one
        // it allows.
        environment.insert(QStringLiteral("SSH_ORIGINAL_COMMAND"), QStringLiteral("qbp-server --bridge K7-4"));
        bridge.setProcessEnvironment(environment);
        const QString name = UniqueServerName(QStringLiteral("bridge"));
        bridge.start(QbpServerProgram(), {QStringLiteral("--bridge"), name});
        QVERIFY(bridge.waitForFinished(WaitMs));
        QCOMPARE(bridge.exitCode(), BridgeRefusedExitCode);
        QCOMPARE(QString::fromLocal8Bit(bridge.readAllStandardError()),
                 QStringLiteral("qbp-server: Dieser Zugang erlaubt nur das Telefon \"%1\", nicht \"K7-4\".\n").arg(name));
        // The refusal must come before a server is started: none may answer under the allowed name
        // either.
        QVERIFY(!ServerAnswers(name));
    }
};

// Runs with a core application, so the tests need no display.
QTEST_GUILESS_MAIN(TestBridge)
#include "tst_Bridge.moc"
