// k7load --watch against a real qbp-server: each way a build lands is loaded
// once and whole, a touch loads nothing, a new build ends a slow upload and
// follows it, a build that fails a check is skipped, a server that goes
// between builds is said and the next build loaded once one runs again; and
// the watch ends as k7load does, with its exit codes. Every row looks at the
// telephone's RAM, not only at what k7load says; the JSON objects are read
// line by line while k7load runs, as a pipe gets them.

#include "BuildWriters.h"
#include "ServerLink.h"
#include "TestSupport.h"

#include "link/QBP_Server_TLB.h"
#include "protocol/QbpProtocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <csignal>

namespace {

constexpr int WaitMs = 60000;
// Longer than the default 200 ms, so that a machine under load, which
// stretches a writer's 100 ms between pieces, does not split one build.
constexpr int SettleMs = 400;

const QString Loaded = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
const QString Unchanged = QStringLiteral("SK7-Programm unverändert: dieselben Bytes wie zuletzt geladen, nicht erneut geladen.");
const QString NoIdentifier = QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm.\n"
                                            "(Die Kennung \"SK7PRG\" ist nicht vorhanden.)");

QString BinFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// An image unlike ProgramImage's, so that the RAM shows which build arrived.
QByteArray OtherImage(int size, int seed)
{
    QByteArray bytes = ProgramImage(size);
    for (int i = 6; i < size; ++i)
        bytes[i] = char(0xFF - (i * seed & 0xFF));
    return bytes;
}

// k7load --watch as it runs: its JSON lines and its standard error so far.
class TWatchRun {
public:
    QProcess Process;

    void Start(const QStringList& arguments)
    {
        Process.start(BinFile(QStringLiteral("k7load")), arguments);
    }

    QList<QJsonObject> Objects()
    {
        Out += Process.readAllStandardOutput();
        QList<QJsonObject> objects;
        for (const QByteArray& line : Out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(line);
            objects << (document.isObject() ? document.object() : QJsonObject{{QStringLiteral("notJson"), QString::fromUtf8(line)}});
        }
        return objects;
    }

    QStringList Outcomes()
    {
        QStringList outcomes;
        for (const QJsonObject& object : Objects())
            outcomes << object.value(QStringLiteral("outcome")).toString();
        return outcomes;
    }

    QString Err()
    {
        Errors += QString::fromLocal8Bit(Process.readAllStandardError());
        return Errors;
    }

    // Ends it with the signal, repeated as a held Ctrl+C repeats it; its exit code.
    int End(int signalNumber = SIGINT)
    {
        if (Process.state() == QProcess::NotRunning)
            return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
        const pid_t pid = pid_t(Process.processId());
        QDeadlineTimer deadline(WaitMs);
        ::kill(pid, signalNumber);
        while (!Process.waitForFinished(10) && !deadline.hasExpired())
            ::kill(pid, signalNumber);
        Objects();
        Err();
        return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    }

    ~TWatchRun()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(WaitMs);
        }
    }

private:
    QByteArray Out;
    QString Errors;
};

} // namespace

class TestK7LoadWatch : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;
    QString Name;
    std::unique_ptr<QProcess> Server;
    std::unique_ptr<TQBP_AutoServ> Inspector;

    // A qbp-server of this test under Name, with those options.
    bool LaunchServer(const QStringList& options = {})
    {
        Server = std::make_unique<QProcess>();
        Server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!StartQbpServer(*Server, Name, options, WaitMs))
            return false;
        Inspector = std::make_unique<TQBP_AutoServ>();
        Inspector->ServerName = Name;
        Inspector->ConnectKind = ckRunningInstance;
        return true;
    }

    void StopServer(bool kill)
    {
        Inspector.reset();
        if (!Server)
            return;
        if (kill)
            Server->kill();
        else
            Server->terminate();
        Server->waitForFinished(WaitMs);
        Server.reset();
    }

    QByteArray Ram(int size)
    {
        if (!Inspector) {
            Inspector = std::make_unique<TQBP_AutoServ>();
            Inspector->ServerName = Name;
            Inspector->ConnectKind = ckRunningInstance;
        }
        return TelephoneRam(*Inspector).mid(0x0800, size);
    }

    // k7load --watch on the file, with JSON, pointed at this test's server.
    void Watch(TWatchRun& run, const QString& file, const QStringList& more = {})
    {
        run.Start(QStringList{QStringLiteral("--watch"), file, QStringLiteral("--json"), QStringLiteral("--server"), Name,
                              QStringLiteral("--settle"), QString::number(SettleMs)}
                  + more);
    }

private slots:
    void initTestCase() { QVERIFY(Dir.isValid()); }

    void init() { Name = UniqueServerName(QStringLiteral("tst-watch")); }

    void cleanup()
    {
        StopServer(true);
        QLocalServer::removeServer(QbpSocketName(Name));
    }

    // The table of writers: what lands, and what the watch makes of it.
    void eachBuildLoadedOnce_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<TBuildWriter>("writer");
        QTest::addColumn<QStringList>("outcomes"); // of the builds after the first

        QTest::newRow("written in place in 10 pieces 100 ms apart")
            << "build" << TBuildWriter::InPieces << QStringList{"done"};
        QTest::newRow("temporary name renamed over") << "build" << TBuildWriter::RenamedOver << QStringList{"done"};
        QTest::newRow("deleted and made again") << "build" << TBuildWriter::MadeAgain << QStringList{"done"};
        QTest::newRow("touched without change") << "touch" << TBuildWriter::Touched << QStringList{"unchanged"};
        QTest::newRow("a new build during a slow upload")
            << "slow" << TBuildWriter::RenamedOver << QStringList{"superseded", "done"};
        QTest::newRow("a build without identifier, then a good one")
            << "identifier" << TBuildWriter::InPieces << QStringList{"file-refused", "done"};
        QTest::newRow("server killed between builds, --no-start waits for it")
            << "killed" << TBuildWriter::RenamedOver << QStringList{"no-server", "done"};
        QTest::newRow("server ended between builds, the watch starts one")
            << "ended" << TBuildWriter::RenamedOver << QStringList{"done"};
    }
    void eachBuildLoadedOnce()
    {
        QFETCH(QString, scenario);
        QFETCH(TBuildWriter, writer);
        QFETCH(QStringList, outcomes);
        QVERIFY(LaunchServer());
        const QByteArray first = ProgramImage(600);
        const QString path = WriteTestFile(Dir.path(), Name + QStringLiteral(".sk7"), first);
        TWatchRun run;
        Watch(run, path, scenario == QLatin1String("killed") ? QStringList{QStringLiteral("--no-start")} : QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes(), QStringList{QStringLiteral("done")}, WaitMs);
        QCOMPARE(Ram(600), first);
        QVERIFY2(run.Err().contains(QStringLiteral("Beobachte \"%1\"").arg(path)), qPrintable(run.Err()));

        QByteArray last = OtherImage(3000, 13);
        if (scenario == QLatin1String("touch")) {
            last = first;
            QVERIFY(WriteBuild(writer, path, {}));
        } else if (scenario == QLatin1String("slow")) {
            Inspector->Configure(QStringLiteral("baud=9600"));
            const QByteArray large = OtherImage(30719, 7);
            QVERIFY(WriteBuild(writer, path, large));
            QTRY_VERIFY_WITH_TIMEOUT(Ram(251) == large.left(251), WaitMs);
            last = OtherImage(600, 29);
            QVERIFY(WriteBuild(writer, path, last));
        } else if (scenario == QLatin1String("identifier")) {
            QByteArray bad = OtherImage(700, 5);
            bad[0] = 'X';
            QVERIFY(WriteBuild(writer, path, bad));
            QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes().size(), 2, WaitMs);
            QVERIFY(WriteBuild(writer, path, last));
        } else if (scenario == QLatin1String("killed") || scenario == QLatin1String("ended")) {
            const bool killed = scenario == QLatin1String("killed");
            StopServer(killed);
            const QString said = killed ? QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen.")
                                        : QStringLiteral("Der QBP-Server wurde beendet.");
            QTRY_VERIFY_WITH_TIMEOUT(run.Err().contains(said + QStringLiteral(" Die Beobachtung geht weiter.")), WaitMs);
            QVERIFY(WriteBuild(writer, path, last));
            if (killed) {
                QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes().size(), 2, WaitMs);
                QVERIFY2(run.Err().contains(QStringLiteral("Die Fassung wird geladen, sobald er wieder läuft.")),
                         qPrintable(run.Err()));
                QVERIFY(LaunchServer());
            }
        } else {
            QVERIFY(WriteBuild(writer, path, last));
        }
        QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes(), QStringList{QStringLiteral("done")} + outcomes, WaitMs);
        // Nothing more comes of it.
        QTest::qWait(3 * SettleMs);
        QCOMPARE(run.Outcomes(), QStringList{QStringLiteral("done")} + outcomes);
        QCOMPARE(Ram(last.size()), last);

        const QList<QJsonObject> objects = run.Objects();
        const QJsonObject& final = objects.last();
        QCOMPARE(final.value(QStringLiteral("file")).toString(), path);
        if (scenario == QLatin1String("touch")) {
            QCOMPARE(final.value(QStringLiteral("message")).toString(), Unchanged);
            QCOMPARE(final.value(QStringLiteral("bytes")).toInt(-1), 0);
            QVERIFY2(run.Err().contains(Unchanged), qPrintable(run.Err()));
        } else {
            // Loaded whole, and said so with its figures on one line.
            QCOMPARE(final.value(QStringLiteral("bytes")).toInt(), last.size());
            QVERIFY2(final.value(QStringLiteral("message")).toString().startsWith(Loaded), qPrintable(final.value(QStringLiteral("message")).toString()));
            QVERIFY2(QRegularExpression(QStringLiteral("k7load: \\d\\d:\\d\\d:\\d\\d SK7-Programm ins K7-Telefon geladen\\. %1\u00A0Bytes in ")
                                            .arg(last.size()))
                         .match(run.Err())
                         .hasMatch(),
                     qPrintable(run.Err()));
        }
        if (scenario == QLatin1String("slow")) {
            const QJsonObject superseded = objects.at(1);
            QVERIFY(superseded.value(QStringLiteral("bytes")).toInt() < 30719);
            // Nobody pressed Ctrl+C: no exit code of an interruption, and none at all.
            QVERIFY2(superseded.contains(QStringLiteral("exitCode")) && superseded.value(QStringLiteral("exitCode")).isNull(),
                     qPrintable(QString::number(superseded.value(QStringLiteral("exitCode")).toInt())));
            const QString message = superseded.value(QStringLiteral("message")).toString();
            QVERIFY2(QRegularExpression(QStringLiteral("^Aktion abgebrochen\\. \\d+\u00A0von\u00A030719\u00A0Bytes in .* Eine neuere Fassung wird geladen\\.$"))
                         .match(message)
                         .hasMatch(),
                     qPrintable(message));
        }
        if (scenario == QLatin1String("identifier")) {
            QCOMPARE(objects.at(1).value(QStringLiteral("message")).toString(), NoIdentifier);
            QCOMPARE(objects.at(1).value(QStringLiteral("exitCode")).toInt(), 2);
            // One line on standard error, the box's text in it.
            QVERIFY2(run.Err().contains(QString(NoIdentifier).replace(QLatin1Char('\n'), QLatin1Char(' '))), qPrintable(run.Err()));
        }

        QCOMPARE(run.End(), 130);
        QVERIFY2(run.Err().trimmed().endsWith(QStringLiteral("k7load: Beobachtung beendet.")), qPrintable(run.Err()));
        // The server that the watch started ends by itself once the watch has
        // gone, taking its socket with it. (A probe would be a client and keep it.)
        if (scenario == QLatin1String("ended")) {
            Inspector.reset();
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QbpSocketName(Name)), WaitMs);
        }
    }

    // A quit signal during an upload ends the watch as k7load ends: the
    // upload cancelled with its figures said and its JSON object, the
    // channel free, 128 and the signal's number.
    void quitSignalEndsTheWatch_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
    }
    void quitSignalEndsTheWatch()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, exitCode);
        QVERIFY(LaunchServer({QStringLiteral("--baud"), QStringLiteral("9600")}));
        const QByteArray image = ProgramImage(30719);
        const QString path = WriteTestFile(Dir.path(), Name + QStringLiteral(".sk7"), image);
        TWatchRun run;
        Watch(run, path);
        QTRY_VERIFY_WITH_TIMEOUT(Ram(6) == "SK7PRG", WaitMs);
        QCOMPARE(run.End(signalNumber), exitCode);
        const QList<QJsonObject> objects = run.Objects();
        QCOMPARE(objects.size(), 1);
        QCOMPARE(objects[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
        QCOMPARE(objects[0].value(QStringLiteral("exitCode")).toInt(), exitCode);
        QVERIFY(objects[0].value(QStringLiteral("bytes")).toInt() < image.size());
        QVERIFY2(QRegularExpression(QStringLiteral("Aktion abgebrochen\\. \\d+\u00A0von\u00A030719\u00A0Bytes in ")).match(run.Err()).hasMatch(),
                 qPrintable(run.Err()));
        QVERIFY(!run.Err().contains(QStringLiteral("Beobachtung beendet.")));
        QVERIFY(OpenedChannel(*Inspector, 0));
        ClosedChannel(*Inspector);
    }

    // The folder removed: said, and the watch ends with 2.
    void removedFolderEndsTheWatch()
    {
        QVERIFY(LaunchServer());
        const QString folder = Dir.filePath(Name);
        QVERIFY(QDir().mkpath(folder));
        const QString path = WriteTestFile(folder, QStringLiteral("program.sk7"), ProgramImage(600));
        TWatchRun run;
        Watch(run, path);
        QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes(), QStringList{QStringLiteral("done")}, WaitMs);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(run.Process.waitForFinished(WaitMs));
        QCOMPARE(run.Process.exitCode(), 2);
        QCOMPARE(run.Outcomes(), QStringList({QStringLiteral("done"), QStringLiteral("file-refused")}));
        QVERIFY2(run.Err().contains(QStringLiteral("Der Ordner \"%1\" ist entfernt worden: die Beobachtung endet.").arg(folder)),
                 qPrintable(run.Err()));
        QCOMPARE(Ram(600), ProgramImage(600));
    }

    // What cannot be loaded is said and skipped, and the watch goes on: a
    // file that vanishes, a folder in its place, a file grown past 30719
    // bytes; --force loads the large one as k7load does.
    void troublesAreSkipped_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("message");
        QTest::newRow("vanished") << "vanished" << false << "Konnte SK7-Programm nicht öffnen!\n(Die Datei \"%1\" gibt es nicht)";
        QTest::newRow("a folder in its place") << "folder" << false
                                               << "Konnte SK7-Programm nicht öffnen!\n(Die Datei \"%1\" ist ein Ordner)";
        QTest::newRow("grown past 30719 bytes") << "large" << false
                                                << "Die Binärdatei ist zu groß (>30KByte) für das K7-Telefon.";
        QTest::newRow("grown past 30719 bytes, forced") << "large" << true << QString();
    }
    void troublesAreSkipped()
    {
        QFETCH(QString, trouble);
        QFETCH(bool, force);
        QFETCH(QString, message);
        QVERIFY(LaunchServer());
        const QString path = WriteTestFile(Dir.path(), Name + QStringLiteral(".sk7"), ProgramImage(600));
        TWatchRun run;
        Watch(run, path, force ? QStringList{QStringLiteral("--force")} : QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes().size(), 1, WaitMs);
        QByteArray large;
        if (trouble == QLatin1String("large")) {
            large = OtherImage(30720, 3);
            QVERIFY(WriteBuild(TBuildWriter::InPieces, path, large));
        } else {
            QVERIFY(QFile::remove(path));
            if (trouble == QLatin1String("folder"))
                QVERIFY(QDir().mkdir(path));
        }
        QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes().size(), 2, WaitMs);
        const QJsonObject object = run.Objects().at(1);
        if (force) {
            QCOMPARE(object.value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
            QCOMPARE(Ram(30720), large);
        } else {
            QCOMPARE(object.value(QStringLiteral("outcome")).toString(), QStringLiteral("file-refused"));
            QCOMPARE(object.value(QStringLiteral("message")).toString(), message.arg(path));
            QCOMPARE(Ram(600), ProgramImage(600));
        }
        if (trouble == QLatin1String("folder"))
            QVERIFY(QDir().rmdir(path));
        const QByteArray next = OtherImage(900, 11);
        QVERIFY(WriteBuild(TBuildWriter::RenamedOver, path, next));
        QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes().size(), 3, WaitMs);
        QCOMPARE(run.Outcomes().last(), QStringLiteral("done"));
        QCOMPARE(Ram(900), next);
        QCOMPARE(run.End(SIGTERM), 143);
    }

    // --run starts each build after its upload; the line names both.
    void runStartsEachBuild()
    {
        QVERIFY(LaunchServer());
        const QString path = WriteTestFile(Dir.path(), Name + QStringLiteral(".sk7"), ProgramImage(600));
        TWatchRun run;
        Watch(run, path, {QStringLiteral("--run")});
        QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes(), QStringList{QStringLiteral("done")}, WaitMs);
        QVERIFY(Inspector->LineState().contains(QStringLiteral("running=1\n")));
        // Switched off and on, the telephone has stopped the program.
        Inspector->Configure(QStringLiteral("power=0"));
        Inspector->Configure(QStringLiteral("power=1"));
        QVERIFY(Inspector->LineState().contains(QStringLiteral("running=0\n")));
        const QByteArray next = OtherImage(900, 11);
        QVERIFY(WriteBuild(TBuildWriter::RenamedOver, path, next));
        QTRY_COMPARE_WITH_TIMEOUT(run.Outcomes(), QStringList({QStringLiteral("done"), QStringLiteral("done")}), WaitMs);
        QCOMPARE(Ram(900), next);
        QVERIFY(Inspector->LineState().contains(QStringLiteral("running=1\n")));
        QVERIFY2(QRegularExpression(QStringLiteral("k7load: \\d\\d:\\d\\d:\\d\\d SK7-Programm ins K7-Telefon geladen\\. "
                                                   "900\u00A0Bytes in [^\\n]* Programm wurde gestartet\\.\\n"))
                     .match(run.Err())
                     .hasMatch(),
                 qPrintable(run.Err()));
        QCOMPARE(run.End(), 130);
    }
};

QTEST_GUILESS_MAIN(TestK7LoadWatch)
#include "tst_K7LoadWatch.moc"
