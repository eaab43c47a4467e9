// k7load as a program against a real qbp-server: the upload end to end, each
// exit code from a real cause, retries, the JSON result, Ctrl+C in the middle
// of an upload, and the progress line on a terminal.

#include "ServerLink.h"
#include "TestSupport.h"

#include "link/QBP_Server_TLB.h"
#include "protocol/QbpProtocol.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSysInfo>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <pty.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Upper limit for the long waits below. Each returns as soon as its condition holds, so the 60 s
// are used up only when something hangs, and a slow machine costs no false failure.
constexpr int WaitMs = 60000;

// Looked for as substrings of k7load's standard error, so they have to match its messages
// character by character, full stop included.
const QString Loaded = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
const QString Started = QStringLiteral("Programm wurde gestartet.");

// Takes the programs from the directory of this test's own executable, not from PATH, so
// qbp-server and k7load must lie beside it.
QString BinFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

const QString ServerPrefix = QStringLiteral("tst-k7load");

// The account this test runs as, as the server names it.
QString AccountName()
{
    // getpwuid() returns null for a uid without an account entry, as happens in some containers;
    // the decimal uid then stands in for the name. Expected messages are built from this, so it
    // has to yield what the server prints.
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::getuid());
}

// What one k7load run left behind. The order of the fields matters: two tests fill it as an
// aggregate, {exit code, status, out, err}, to hand the output of a process they started
// themselves to Json().
struct TRun {
    // The defaults describe a run that did not finish. K7Load() returns them on a time-out, and
    // neither -1 nor CrashExit equals a value the tests expect, so a hang fails the comparison
    // that follows.
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QString Out;
    QString Err;
};

} // namespace

// Each test has up to three parties: the qbp-server process, k7load runs as child processes, and
// the Inspector, a client inside this process that looks at RAM and line state from the side.
// Server and Inspector live for one test row; only the temporary folder is kept for the whole run.
class TestK7Load : public QObject {
    Q_OBJECT
private:
    // Shared by all tests, so what one row wrote is still there in the next. A test that wants two
    // images side by side gives File() a second name.
    QTemporaryDir Dir;
    // The server name that Start() passes on. StartServer() sets it; a test that runs without
    // StartServer() must set it itself before the first k7load run, or it would reuse the name of
    // the test before.
    QString Name;
    // Null in the tests where k7load or a client starts the server, or where none is to run;
    // StopServer() then has no process to end.
    std::unique_ptr<QProcess> Server;
    // Set only once StartServer() has succeeded. Ram(), UserArea() and LineStateValue() use it
    // unchecked, so they may be called only between StartServer() and StopServer().
    std::unique_ptr<TQBP_AutoServ> Inspector;

    // Starts a server under a fresh name and connects the Inspector to it. The options follow the
    // name, so {"--drop", "2"} runs qbp-server --name <Name> --drop 2. On false, Server may still
    // hold a process, which cleanup() ends; callers wrap the call in QVERIFY.
    bool StartServer(const QStringList& options)
    {
        Name = UniqueServerName(ServerPrefix);
        Server = std::make_unique<QProcess>();
        // The server's standard error goes straight to that of the test, so its own words stand
        // beside a failure in the test's output.
        Server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Server->start(BinFile(QStringLiteral("qbp-server")), QStringList{QStringLiteral("--name"), Name} + options);
        // Two ways out of the wait: the server answers, or its process has ended, so a rejected
        // option fails at once and not after 60 s. The state is then looked at once more, because
        // the wait also succeeds for a server that is gone.
        if (!QTest::qWaitFor([&] { return ServerAnswers(Name) || Server->state() == QProcess::NotRunning; }, WaitMs)
            || Server->state() != QProcess::Running) {
            qWarning("qbp-server did not come up: %s, exit code %d", qPrintable(Server->errorString()),
                     Server->exitCode());
            return false;
        }
        // Made only after the server has answered: with ckRunningInstance the client is meant to
        // join the running server, not to bring up one of its own.
        Inspector = std::make_unique<TQBP_AutoServ>();
        Inspector->ServerName = Name;
        Inspector->ConnectKind = ckRunningInstance;
        return true;
    }

    // Called after each test row, also after a failed one, and must therefore cope with whatever
    // the row left: no Inspector, no server, or a server that has already ended.
    void StopServer()
    {
        // The client goes first, while its server is still there to be left.
        Inspector.reset();
        if (!Server)
            return;
        // A kill gives the server no chance to tidy up, which is why the socket is removed by hand
        // below. The wait reaps the process before its QProcess is destroyed.
        Server->kill();
        Server->waitForFinished(WaitMs);
        Server.reset();
        // A killed server leaves its socket file behind on Unix; without this, each run would add
        // dead sockets to the system.
        QLocalServer::removeServer(QbpSocketName(Name));
    }

    // Puts the bytes into the temporary folder and returns the path for k7load's command line.
    // Calls without a name all use program.sk7.
    QString File(const QByteArray& bytes, const QString& name = QStringLiteral("program.sk7"))
    {
        return WriteTestFile(Dir.path(), name, bytes);
    }

    // k7load with the arguments, pointed at this test's server.
    void Start(QProcess& process, const QStringList& arguments)
    {
        // The server name is appended to all runs, including those with wrong usage, so no run can
        // reach a server that somebody else uses on this machine.
        process.start(BinFile(QStringLiteral("k7load")), arguments + QStringList{QStringLiteral("--server"), Name});
    }

    // Runs k7load to its end and collects the result. The wait blocks without running this
    // thread's event loop. After a time-out the untouched defaults of TRun go back, and the
    // QProcess destructor kills the process that still runs.
    TRun K7Load(const QStringList& arguments)
    {
        QProcess process;
        Start(process, arguments);
        TRun run;
        if (!process.waitForFinished(WaitMs))
            return run;
        run.ExitCode = process.exitCode();
        run.Status = process.exitStatus();
        run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.Err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // Takes the telephone's RAM by way of a file: the Inspector saves it, then it is read back. If
    // the file cannot be opened the result is empty, which fails a comparison with expected bytes.
    QByteArray Ram()
    {
        const QString path = Dir.filePath(QStringLiteral("ram.bin"));
        Inspector->SaveRam(path);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The part of RAM that an uploaded program occupies, from offset 0x0800 on. mid() returns
    // fewer bytes when the RAM copy is too short, so a missing or cut copy shows up as a
    // difference.
    QByteArray UserArea(int size) { return Ram().mid(0x0800, size); }

    // Picks one value out of the "key=value" lines of the line state: for "power" the line
    // "power=0" gives "0". The '=' is part of the comparison, so a longer key with the same
    // beginning does not match.
    QString LineStateValue(const QString& key)
    {
        for (const QString& line : Inspector->LineState().split(QLatin1Char('\n')))
            if (line.startsWith(key + QLatin1Char('=')))
                return line.mid(key.size() + 1);
        // A key that is absent gives a null string, which differs from "0" and "1" and so fails
        // the callers' comparisons.
        return QString();
    }

    // Parses all of standard output as one object; a second object or stray text behind it is a
    // parse error. It only warns, since a helper cannot end the test that called it: the empty
    // object then fails the caller's checks of single fields.
    static QJsonObject Json(const TRun& run)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.Out.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            qWarning("not one JSON object: %s (%s)", qPrintable(run.Out), qPrintable(error.errorString()));
        return document.object();
    }

private slots:
    // When this fails, Qt Test runs none of the test functions, so they can rely on the folder.
    void initTestCase() { QVERIFY(Dir.isValid()); }

    // Qt Test calls this after each data row, even when a QVERIFY has left the test function
    // early, so a failed row leaves no server running.
    void cleanup() { StopServer(); }

    // The sizes sit on the edges of the 251-byte block: 251 fills one, 252 needs a second with a
    // single byte, 600 is 251 + 251 + 98, and 30719 is 122 full blocks and one of 97. One byte
    // more is refused, as a row of exitCodes shows.
    void uploadAndRunLeaveTheImageInRam_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("one block, 251 bytes") << 251;
        QTest::newRow("252 bytes, a block of 1 behind") << 252;
        QTest::newRow("600 bytes") << 600;
        QTest::newRow("largest, 30719 bytes") << 30719;
    }

    // Success is judged from three sides: k7load's exit code and messages, the RAM as another
    // client sees it, and the running state of the telephone.
    void uploadAndRunLeaveTheImageInRam()
    {
        QFETCH(int, size);
        QVERIFY(StartServer({}));
        const QByteArray image = ProgramImage(size);
        const TRun run = K7Load({File(image), QStringLiteral("--run")});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(run.Status, QProcess::NormalExit);
        QCOMPARE(UserArea(size), image);
        QCOMPARE(LineStateValue(QStringLiteral("running")), QStringLiteral("1"));
        QVERIFY2(run.Err.contains(Loaded) && run.Err.contains(Started), qPrintable(run.Err));
        // No terminal: messages only, no progress bar, nothing on standard output.
        QVERIFY2(!run.Err.contains(QLatin1Char('\r')) && !run.Err.contains(QStringLiteral("[#")), qPrintable(run.Err));
        QVERIFY(run.Out.isEmpty());
        // The channel was let go.
        QVERIFY(OpenedChannel(*Inspector, 0));
    }

    void exitCodes_data()
    {
        // Each row sets up one cause: serverOptions act from the server's start, while configure
        // is applied to the running server. There, "channel" is a word of this test for a second
        // client on channel 0; other non-empty text goes to Configure() as it is.
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<QString>("configure");
        QTest::addColumn<QByteArray>("image"); // empty: no file argument
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        const QByteArray good = ProgramImage(600);
        const QStringList none;
        QTest::newRow("done") << none << QString() << good << none << 0 << Loaded;
        QTest::newRow("usage: unknown option") << none << QString() << good << QStringList{QStringLiteral("--fast")}
                                               << 1 << QStringLiteral("Unbekannte Option \"--fast\"");
        QTest::newRow("usage: nothing to do") << none << QString() << QByteArray() << none << 1
                                              << QStringLiteral("Keine Datei und keine Aktion angegeben");
        QTest::newRow("usage: reset with a file") << none << QString() << good << QStringList{QStringLiteral("--reset")}
                                                  << 1 << QStringLiteral("--reset und --off stehen allein");
        QTest::newRow("usage: retries not a number")
            << none << QString() << good << QStringList{QStringLiteral("--retries"), QStringLiteral("viele")} << 1
            << QStringLiteral("--retries erwartet eine Zahl");
        // The identifier is missing, so the check of the file ends the run with 2; the test also
        // sees that nothing reached the RAM. The same bytes come back below with --force and are
        // then loaded.
        QTest::newRow("file refused: no identifier")
            << none << QString() << QByteArray("no program here") << none << 2
            << QStringLiteral("(Die Kennung \"SK7PRG\" ist nicht vorhanden.)");
        QTest::newRow("file refused: 30720 bytes") << none << QString() << ProgramImage(30720) << none << 2
                                                   << QStringLiteral("Die Binärdatei ist zu groß (>30KByte) für das K7-Telefon.");
        // QByteArray("") is empty but not null, so exitCodes() writes a file of no bytes and
        // passes it. The null QByteArray() of other rows means no file argument at all.
        QTest::newRow("file refused: empty, even forced")
            << none << QString() << QByteArray("") << QStringList{QStringLiteral("--force")} << 2
            << QStringLiteral("Die Binärdatei ist leer");
        QTest::newRow("wrong device: type 456")
            << QStringList{QStringLiteral("--type"), QStringLiteral("456")} << QString() << good << none << 3
            << QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!");
        QTest::newRow("wrong device: short identification")
            << QStringList{QStringLiteral("--shortid"), QStringLiteral("1")} << QString() << good << none << 3
            << QStringLiteral("lautet nicht \"455\"");
        // The first block is taken and the second refused, hence 251 of 600 bytes. The message has
        // no-break spaces (U+00A0) between number and unit; plain spaces here would not match.
        QTest::newRow("refused: block 2") << QStringList{QStringLiteral("--refuse"), QStringLiteral("2")} << QString()
                                          << good << none << 4
                                          << QStringLiteral("Übertragung abgelehnt / gescheitert. 251\u00A0von\u00A0600\u00A0Bytes in ");
        QTest::newRow("refused: start without a program in RAM")
            << none << QString() << QByteArray() << QStringList{QStringLiteral("--run")} << 4
            << QStringLiteral("Programmstart verweigert (NAK).");
        // The text is that of the last permitted repeat, so it also proves that the count went up
        // to the limit. The server's time-out is cut to 100 ms because each attempt has to wait it
        // out.
        QTest::newRow("no answer: switched off")
            << QStringList{QStringLiteral("--timeout"), QStringLiteral("100")} << QStringLiteral("power=0") << good
            << QStringList{QStringLiteral("--retries"), QStringLiteral("2")} << 5
            << QStringLiteral("Keine Antwort des Gerätes! Die Kennung wird erneut gesendet (2 von 2).");
        QTest::newRow("no answer: reset, switched off")
            << QStringList{QStringLiteral("--timeout"), QStringLiteral("100")} << QStringLiteral("power=0")
            << QByteArray() << QStringList{QStringLiteral("--reset")} << 5 << QStringLiteral("Keine Antwort des Gerätes!");
        QTest::newRow("channel 0 taken") << none << QStringLiteral("channel") << good << none << 6
                                         << QStringLiteral("Der QBP-Kanal 0 ist belegt: ");
        // With exit code 0 the test compares the RAM with the image, so these 15 bytes must have
        // arrived although they are no program.
        QTest::newRow("forced past the identifier")
            << none << QString() << QByteArray("no program here") << QStringList{QStringLiteral("--force")} << 0 << Loaded;
        QTest::newRow("forced past the device type")
            << QStringList{QStringLiteral("--type"), QStringLiteral("456")} << QString() << good
            << QStringList{QStringLiteral("--force")} << 0 << QStringLiteral("(--force: es geht trotzdem weiter)");
    }

    // Builds the situation of the row, runs k7load once, then compares message, exit code and RAM.
    void exitCodes()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(QString, configure);
        QFETCH(QByteArray, image);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QVERIFY(StartServer(serverOptions));
        // Another QBP program that holds channel 0.
        std::unique_ptr<TQBP_AutoServ> holder;
        // holder is declared outside this branch so that it keeps the channel until the function
        // returns. Created inside, it would let go before k7load asks for the channel.
        if (configure == QLatin1String("channel")) {
            holder = std::make_unique<TQBP_AutoServ>();
            holder->ServerName = Name;
            holder->ConnectKind = ckRunningInstance;
            QVERIFY(OpenedChannel(*holder, 0));
        } else if (!configure.isEmpty()) {
            Inspector->Configure(configure);
        }
        QStringList all = arguments;
        // Null, not empty, decides here: the row with an empty file must still pass a path.
        if (!image.isNull())
            all.prepend(File(image));
        const TRun run = K7Load(all);
        QCOMPARE(run.Status, QProcess::NormalExit);
        // Checked ahead of the exit code, because a failure here prints the whole standard error,
        // which tells more than two differing numbers.
        QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
        QCOMPARE(run.ExitCode, exitCode);
        // After 0 the image must be in RAM; after 2 or 3 the upload must not have begun, so the
        // first six bytes are still zero. The other codes are left out, since a refusal in
        // mid-upload, for one, leaves the earlier blocks in RAM.
        if (exitCode == 0)
            QCOMPARE(UserArea(int(image.size())), image);
        else if (exitCode == 2 || exitCode == 3)
            QCOMPARE(UserArea(6), QByteArray(6, '\0'));
    }

    // A file that cannot be read is refused with the window's German cause,
    // before any server is asked; a file that holds less than its size
    // claims is what it holds.
    void unreadableFileIsRefused_data()
    {
        // Rows stream plain literals into QString columns; Qt Test converts them from UTF-8, so
        // the umlauts survive.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // %1: the path
        QTest::newRow("missing") << "missing" << "Die Datei \"%1\" gibt es nicht";
        QTest::newRow("folder") << "folder" << "Die Datei \"%1\" ist ein Ordner";
        QTest::newRow("pipe") << "pipe" << "Die Datei \"%1\" ist keine gewöhnliche Datei";
        QTest::newRow("kernel file shorter than its size")
            << "kernel" << "(Die Kennung \"SK7PRG\" ist nicht vorhanden.)";
    }
    void unreadableFileIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // The path is named after the row's kind. For "missing" nothing is created there, which is
        // the point of that row.
        QString path = Dir.filePath(kind);
        // The pipe has no writer, so a blocking open for reading would never return. k7load has to
        // look at the kind of file first; if it hung, K7Load() would time out and the status
        // comparison would fail.
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(Dir.path()).mkdir(kind));
        else if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("kernel"))
            path = QStringLiteral("/sys/devices/system/cpu/online");
        // Skips where the kernel does not offer this file, for instance in a restricted container,
        // as there is nothing to test then.
        if (kind == QLatin1String("kernel") && !QFileInfo::exists(path))
            QSKIP("no /sys/devices/system/cpu/online here");
        // No server runs under this name: a file check that asked one would end in 6.
        Name = UniqueServerName(ServerPrefix);
        const TRun run = K7Load({path, QStringLiteral("--no-start")});
        QCOMPARE(run.Status, QProcess::NormalExit);
        QVERIFY2(run.Err.contains(message.arg(path)), qPrintable(run.Err));
        QCOMPARE(run.ExitCode, 2);
    }

    // Another program holds channel 0: k7load names it as the server does,
    // with what its client says of itself, and has an outcome of its own.
    void channelTakenNamesTheHolder()
    {
        QVERIFY(StartServer({}));
        TQBP_AutoServ holder;
        holder.ServerName = Name;
        holder.ConnectKind = ckRunningInstance;
        QVERIFY(OpenedChannel(holder, 0));
        // The time comes from the server's own state, not from the clock of the test, so a minute
        // that passes in between cannot spoil the comparison. section() takes all that follows the
        // first space of the holder0 value; a time of 10:42:05 becomes "10:42".
        const QString since = QDateTime::fromString(QbpStateValues(holder.LineState())[QStringLiteral("holder0")].section(
                                                        QLatin1Char(' '), 1),
                                                    Qt::ISODate)
                                  .toString(QStringLiteral("HH:mm"));
        const TRun run = K7Load({File(ProgramImage(600)), QStringLiteral("--json")});
        QCOMPARE(run.ExitCode, 6);
        // The same sentence is expected twice: behind the prefix "k7load: " on standard error, and
        // bare in the JSON message.
        const QString named = QStringLiteral("Der QBP-Kanal 0 ist belegt: %1 seit %2 (laut Client: Rechner %3, Programm tst_K7Load).")
                                  .arg(AccountName(), since, QSysInfo::machineHostName());
        QVERIFY2(run.Err.contains(QStringLiteral("k7load: ") + named), qPrintable(run.Err));
        const QJsonObject result = Json(run);
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("channel-taken"));
        QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(), 6);
        QCOMPARE(result.value(QStringLiteral("message")).toString(), named);
        // The RAM is still zero, so the upload was stopped before its first block.
        QCOMPARE(UserArea(6), QByteArray(6, '\0'));
    }

    // The server's log has one line for each upload, start, reset and
    // power-off: who, when, and what the telephone took, its size and
    // SHA-256, and how the upload ended.
    void serverLogTellsWhoLoadedWhat_data()
    {
        // what holds the expected log entries, one per line and without the leading account and
        // client, which the test puts in front of each.
        QTest::addColumn<QStringList>("configure");
        QTest::addColumn<int>("taken"); // bytes of the image the telephone took
        QTest::addColumn<QString>("what"); // %1 the bytes, %2 their SHA-256
        QTest::newRow("whole, then started, reset and switched off")
            << QStringList() << 600
            << "Laden %1 Bytes in 3 Blöcken, SHA-256 %2, Ende: Kanal geschlossen\nStart angenommen\nReset bestätigt\n"
               "Ausschalten";
        QTest::newRow("refused at block 2") << QStringList{QStringLiteral("refuse=2")} << 251
                                            << "Laden %1 Bytes in 1 Block, SHA-256 %2, Ende: Block 2 abgelehnt, "
                                               "Kanal geschlossen";
    }
    void serverLogTellsWhoLoadedWhat()
    {
        QFETCH(QStringList, configure);
        QFETCH(int, taken);
        QFETCH(QString, what);
        // Started by a client, as k7load starts it: its standard error goes to
        // its log. This client keeps it running between the k7load runs.
        Name = UniqueServerName(ServerPrefix);
        // This client starts the server itself, so Server and Inspector stay null here and the
        // tests of line state are not available.
        TQBP_AutoServ keeper;
        keeper.ServerName = Name;
        keeper.ServerProgram = BinFile(QStringLiteral("qbp-server"));
        keeper.Connect();
        for (const QString& setting : configure)
            keeper.Configure(setting);
        const QByteArray image = ProgramImage(600);
        const QString file = File(image);
        // The result is not checked, because the second row is meant to be refused; the log
        // decides in both rows.
        K7Load({file, QStringLiteral("--run")});
        // Only the first row goes on to reset and power-off. The row with the refusal expects a
        // single log entry, and more runs would add to it.
        if (configure.isEmpty()) {
            QCOMPARE(K7Load({QStringLiteral("--reset")}).ExitCode, 0);
            QCOMPARE(K7Load({QStringLiteral("--off")}).ExitCode, 0);
        }
        keeper.Disconnect();
        const QString who = QStringLiteral("%1 (laut Client: Rechner %2, Programm k7load): ").arg(AccountName(), QSysInfo::machineHostName());
        QStringList expected;
        // arg() fills the lowest marker first, so the byte count goes to %1 and the hash to %2.
        // The hash covers just the bytes the telephone took: 251 of the 600 in the refused row,
        // not the whole file.
        for (const QString& line : what.arg(taken).arg(QString::fromLatin1(
                                                QCryptographicHash::hash(image.left(taken), QCryptographicHash::Sha256).toHex()))
                                       .split(QLatin1Char('\n')))
            expected << who + line;
        QFile log(QbpServerFile(QbpSocketName(Name), QStringLiteral("log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QStringList lines;
        static const QRegularExpression stamp(QStringLiteral("^qbp-server: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
        for (const QString& line : QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Each line must carry the stamp before it is cut off, otherwise the fixed cut below
            // would remove part of the message.
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
            // The sample is used for its length alone, 32 characters; it must have the same form
            // as the pattern above.
            lines << line.mid(QStringLiteral("qbp-server: 2026-12-17 10:42:05 ").size());
        }
        // Compares the complete list, so an entry too many, one missing or two swapped all fail.
        QCOMPARE(lines, expected);
    }

    void noServerWithNoStart()
    {
        // A fresh name that no server has, and --no-start keeps k7load from bringing one up.
        Name = UniqueServerName(ServerPrefix);
        const TRun run = K7Load({File(ProgramImage(600)), QStringLiteral("--no-start")});
        QCOMPARE(run.ExitCode, 6);
        QVERIFY2(run.Err.contains(QStringLiteral("Der QBP-Server \"%1\" läuft nicht").arg(Name)), qPrintable(run.Err));
        // Asked after the run: the refusal counts only if k7load did not start a server all the
        // same.
        QVERIFY(!ServerAnswers(Name));
    }

    // Without a running server, k7load starts the one beside it, which
    // ends by itself after k7load has gone, taking its socket with it. (A
    // probe would be a client and keep it.)
    // The next server of that name adds to the log what it does: the lab's
    // record of who loaded what outlives each server.
    void startsAServerThatEndsByItself()
    {
        Name = UniqueServerName(ServerPrefix);
        const QByteArray image = ProgramImage(600);
        const TRun run = K7Load({File(image), QStringLiteral("--run")});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY2(run.Err.contains(Started), qPrintable(run.Err));
        const QString socket = QbpSocketName(Name);
        // The server must outlast k7load for a while, so its socket is still there right after the
        // run. The wait that follows watches the file alone.
        QVERIFY(QFileInfo::exists(socket));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socket), WaitMs);
        // The first server is gone by now, so this run brings up a second one under the same name.
        // Its entry must land behind those of the first.
        QCOMPARE(K7Load({QStringLiteral("--reset")}).ExitCode, 0);
        QFile log(QbpServerFile(socket, QStringLiteral("log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLocal8Bit(log.readAll());
        // Counterparts from both servers in one file: the first two entries are from the server
        // that ended, the last from its successor.
        for (const char* what : {"k7load): Laden 600 Bytes", "k7load): Start angenommen", "k7load): Reset bestätigt"})
            QVERIFY2(logged.contains(QString::fromUtf8(what)), qPrintable(logged));
        // indexOf() gives -1 for a text that is absent, which would pass this comparison; the loop
        // above has already ruled that out.
        QVERIFY2(logged.indexOf(QStringLiteral("Start angenommen")) < logged.indexOf(QStringLiteral("Reset bestätigt")),
                 qPrintable(logged));
    }

    // The server leaves the second block unanswered once. One permitted retry is enough to finish;
    // with none the run ends with 5 and counts no repeat.
    void timeOutSendsTheSameBlockAgain_data()
    {
        QTest::addColumn<QString>("retries");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("sentAgain");
        QTest::newRow("one retry allowed") << QStringLiteral("1") << 0 << 1;
        QTest::newRow("none allowed") << QStringLiteral("0") << 5 << 0;
    }

    void timeOutSendsTheSameBlockAgain()
    {
        QFETCH(QString, retries);
        QFETCH(int, exitCode);
        QFETCH(int, sentAgain);
        // The time-out of 200 ms is what k7load has to wait for before it learns that the block
        // got no answer.
        QVERIFY(StartServer({QStringLiteral("--drop"), QStringLiteral("2"), QStringLiteral("--timeout"), QStringLiteral("200")}));
        const QByteArray image = ProgramImage(600);
        const TRun run = K7Load({File(image), QStringLiteral("--json"), QStringLiteral("--quiet"), QStringLiteral("--retries"), retries});
        QCOMPARE(run.ExitCode, exitCode);
        // Quiet: the re-sending is not told, only an error is.
        QVERIFY2(!run.Err.contains(QStringLiteral("erneut gesendet")), qPrintable(run.Err));
        // With --quiet, standard error is empty exactly when the run succeeded, so a script can
        // treat any text there as an error.
        QCOMPARE(run.Err.isEmpty(), exitCode == 0);
        const QJsonObject result = Json(run);
        // The default of -1 keeps an absent field apart from a real 0; plain toInt() would let a
        // missing "retries" pass in the second row.
        QCOMPARE(result.value(QStringLiteral("retries")).toInt(-1), sentAgain);
        // 600 bytes make 3 blocks. Without a retry only the first was confirmed, as the second got
        // no answer.
        QCOMPARE(result.value(QStringLiteral("blocks")).toInt(-1), exitCode == 0 ? 3 : 1);
        // Shows that the repeated block landed in its own place and neither shifted nor doubled
        // the bytes behind it.
        if (exitCode == 0)
            QCOMPARE(UserArea(600), image);
    }

    void jsonCarriesTheFigures_data()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("deviceType");

        // Stands for the path, which is known only when the test function has written the file and
        // puts it in.
        const QString file = QStringLiteral("FILE");
        QTest::newRow("done, with a retry") << QStringList{QStringLiteral("--drop"), QStringLiteral("3")}
                                            << QStringList{file, QStringLiteral("--run")} << 0 << QStringLiteral("done")
                                            << 600 << 3 << 1 << QStringLiteral("455");
        // Blocks 1 and 2 were taken, 2 x 251 = 502 bytes; the refused third counts neither as
        // bytes nor as a block.
        QTest::newRow("refused at block 3") << QStringList{QStringLiteral("--refuse"), QStringLiteral("3")}
                                            << QStringList{file} << 4 << QStringLiteral("refused") << 502 << 2 << 0
                                            << QStringLiteral("455");
        // A type that is not a number must come through unchanged, so deviceType has to be a JSON
        // string.
        QTest::newRow("wrong device") << QStringList{QStringLiteral("--type"), QStringLiteral("4x6")}
                                      << QStringList{file} << 3 << QStringLiteral("wrong-device") << 0 << 0 << 0
                                      << QStringLiteral("4x6");
        // A null QString in the last column means JSON null: no type was learned. It is not the
        // same as an empty text.
        QTest::newRow("no identification bytes") << QStringList{QStringLiteral("--shortid"), QStringLiteral("1")}
                                                  << QStringList{file} << 3 << QStringLiteral("wrong-device") << 0 << 0
                                                  << 0 << QString();
        QTest::newRow("reset only") << QStringList() << QStringList{QStringLiteral("--reset")} << 0
                                    << QStringLiteral("done") << 0 << 0 << 0 << QString();
        QTest::newRow("usage") << QStringList() << QStringList{file, QStringLiteral("--off")} << 1
                               << QStringLiteral("usage") << 0 << 0 << 0 << QString();
    }

    void jsonCarriesTheFigures()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, outcome);
        QFETCH(int, bytes);
        QFETCH(int, blocks);
        QFETCH(int, retries);
        QFETCH(QString, deviceType);
        QVERIFY(StartServer(serverOptions + QStringList{QStringLiteral("--timeout"), QStringLiteral("200")}));
        const QString path = File(ProgramImage(600));
        // Has to be found out before the next line replaces the placeholder.
        const bool withFile = arguments.contains(QStringLiteral("FILE"));
        arguments.replaceInStrings(QStringLiteral("FILE"), path);
        // The clock runs around the whole process, start and exit included, so its reading is an
        // upper bound for the seconds k7load reports.
        QElapsedTimer clock;
        clock.start();
        const TRun run = K7Load(arguments + QStringList{QStringLiteral("--json")});
        const double wallSeconds = double(clock.nsecsElapsed()) / 1e9;
        QCOMPARE(run.ExitCode, exitCode);
        // One line break in all: the object stands on a single line that a script can read as one
        // record.
        QCOMPARE(run.Out.count(QLatin1Char('\n')), 1);
        const QJsonObject result = Json(run);
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), outcome);
        QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(-1), exitCode);
        // After a usage error the file field is empty even though a path was given; with the other
        // codes it names the path.
        QCOMPARE(result.value(QStringLiteral("file")).toString(), withFile && exitCode != 1 ? path : QString());
        QCOMPARE(result.value(QStringLiteral("bytes")).toInt(-1), bytes);
        QCOMPARE(result.value(QStringLiteral("blocks")).toInt(-1), blocks);
        QCOMPARE(result.value(QStringLiteral("retries")).toInt(-1), retries);
        // isNull() is true for a JSON null but false for a field that is absent, so leaving
        // deviceType out fails too.
        QCOMPARE(result.value(QStringLiteral("deviceType")).isNull(), deviceType.isNull());
        QCOMPARE(result.value(QStringLiteral("deviceType")).toString(), deviceType);
        // An absent field becomes -1 and fails the lower bound.
        const double seconds = result.value(QStringLiteral("seconds")).toDouble(-1);
        QVERIFY2(seconds >= 0 && seconds < wallSeconds, qPrintable(QString::number(seconds)));
        // A retry waited out the server's time-out of 200 ms.
        if (retries > 0)
            QVERIFY2(seconds >= 0.2, qPrintable(QString::number(seconds)));
        QVERIFY(!result.value(QStringLiteral("message")).toString().isEmpty());
    }

    // Goes through the whole cycle on one server: switch off, see a reset fail for want of an
    // answer, switch on again through the Inspector, and see the reset succeed.
    void offSwitchesTheTelephoneOff()
    {
        QVERIFY(StartServer({QStringLiteral("--timeout"), QStringLiteral("100")}));
        const TRun off = K7Load({QStringLiteral("--off")});
        QCOMPARE(off.ExitCode, 0);
        QVERIFY2(off.Err.contains(QStringLiteral("K7 wird abgeschaltet...")), qPrintable(off.Err));
        // Polled, because the state need not have changed at the moment k7load returns.
        QTRY_COMPARE_WITH_TIMEOUT(LineStateValue(QStringLiteral("power")), QStringLiteral("0"), WaitMs);
        // A telephone that is off does not answer, so this run ends with 5 after the short
        // time-out set above.
        QCOMPARE(K7Load({QStringLiteral("--reset")}).ExitCode, 5);
        Inspector->Configure(QStringLiteral("power=1"));
        const TRun reset = K7Load({QStringLiteral("--reset"), QStringLiteral("--quiet")});
        QCOMPARE(reset.ExitCode, 0);
        QVERIFY2(reset.Err.isEmpty(), qPrintable(reset.Err));
    }

    // A telephone switched off stays off across server runs: without an
    // answer k7load says that it is off and how to switch it on; --set does
    // that from a script, and qbp-server --power sets it over the kept state.
    void switchedOffTelephoneIsToldAndSetFromTheCommandLine()
    {
        QVERIFY(StartServer({QStringLiteral("--timeout"), QStringLiteral("100"), QStringLiteral("--power"),
                             QStringLiteral("0")}));
        QCOMPARE(LineStateValue(QStringLiteral("power")), QStringLiteral("0"));
        const QString file = File(ProgramImage(600));
        // No repeats, so that the hint about the power comes after a single time-out.
        const TRun silent = K7Load({file, QStringLiteral("--retries"), QStringLiteral("0")});
        QCOMPARE(silent.ExitCode, 5);
        QVERIFY2(silent.Err.contains(QStringLiteral("Keine Antwort des Gerätes!")), qPrintable(silent.Err));
        QVERIFY2(silent.Err.contains(QStringLiteral("Das K7-Telefon ist ausgeschaltet. Einschalten: k7load --set power=1")),
                 qPrintable(silent.Err));

        // A value that is not accepted counts as wrong usage, and the check below shows that the
        // state stayed as it was.
        const TRun refused = K7Load({QStringLiteral("--set"), QStringLiteral("power=2")});
        QCOMPARE(refused.ExitCode, 1);
        QVERIFY2(refused.Err.contains(QStringLiteral("Ungültige Einstellung \"power=2\"")), qPrintable(refused.Err));
        QCOMPARE(LineStateValue(QStringLiteral("power")), QStringLiteral("0"));

        // Both settings must be applied before the upload starts: with the power still off it
        // would end with 5, and without refuse=2 it would end with 0. Only the two together give
        // 4.
        const TRun on = K7Load({QStringLiteral("--set"), QStringLiteral("power=1"), QStringLiteral("--set"),
                                QStringLiteral("refuse=2"), file});
        QCOMPARE(on.ExitCode, 4);
        QCOMPARE(LineStateValue(QStringLiteral("power")), QStringLiteral("1"));
        QCOMPARE(LineStateValue(QStringLiteral("refuse")), QStringLiteral("2"));
        // A setting alone is enough to do; it needs neither file nor action. The server keeps it,
        // so the plain upload that follows goes through.
        const TRun alone = K7Load({QStringLiteral("--set"), QStringLiteral("refuse=0")});
        QCOMPARE(alone.ExitCode, 0);
        QCOMPARE(LineStateValue(QStringLiteral("refuse")), QStringLiteral("0"));
        QCOMPARE(K7Load({file}).ExitCode, 0);

        // A telephone that answers but refuses says nothing of power.
        QVERIFY2(!on.Err.contains(QStringLiteral("ausgeschaltet")), qPrintable(on.Err));
    }

    // A quit signal while a block is on a slow line (Ctrl+C, kill, a CI's
    // time-out, a closed terminal): the channel is free at once, k7load says
    // how far it came and gives its JSON, and the answer that was still to
    // come reaches nobody, so the next upload runs as if nothing had happened.
    void interruptMidUploadLeavesTheChannelFree_data()
    {
        // The codes follow the shell's rule of 128 plus the signal number: SIGINT is 2, SIGTERM 15
        // and SIGHUP 1.
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
    }
    void interruptMidUploadLeavesTheChannelFree()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, exitCode);
        // Slow on purpose. At 9600 baud even 8 bits per byte allow only 1200 bytes a second, so
        // the largest image takes over 25 s and there is ample time to interrupt it.
        QVERIFY(StartServer({QStringLiteral("--baud"), QStringLiteral("9600")}));
        const QByteArray image = ProgramImage(30719);
        QProcess process;
        Start(process, {File(image), QStringLiteral("--json")});
        // Under way: the first block has reached the telephone's RAM.
        QTRY_VERIFY_WITH_TIMEOUT(UserArea(6) == "SK7PRG", WaitMs);
        // If the upload were already over, the signals would prove nothing.
        QVERIFY(process.state() == QProcess::Running);
        // Again and again until it has ended, as a held Ctrl+C or `timeout -s
        // INT` (which signals the process and its group) does: no repeat may
        // kill it while it ends its work after the first, nor while it exits.
        const pid_t pid = pid_t(process.processId());
        QDeadlineTimer deadline(WaitMs);
        ::kill(pid, signalNumber);
        // waitForFinished(1) both spaces the repeats by about a millisecond and notices the end.
        // The pid was read once, while the process ran: processId() gives 0 after the end, and
        // kill() with 0 would signal this test's own process group.
        while (!process.waitForFinished(1) && !deadline.hasExpired())
            ::kill(pid, signalNumber);
        QCOMPARE(process.state(), QProcess::NotRunning);
        // A process that a signal kills is reported as CrashExit, so this demands that k7load
        // caught the signal and left through its own exit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // The number of bytes depends on when the signal struck, so any digits will do; total and
        // wording are fixed.
        QVERIFY2(QRegularExpression(QStringLiteral("Aktion abgebrochen\\. \\d+\u00A0von\u00A030719\u00A0Bytes in ")).match(err).hasMatch(),
                 qPrintable(err));
        // The process was not run through K7Load(), so its result is put together here for Json().
        const QJsonObject result =
            Json({exitCode, QProcess::NormalExit, QString::fromUtf8(process.readAllStandardOutput()), err});
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
        QCOMPARE(result.value(QStringLiteral("exitCode")).toInt(), exitCode);
        QVERIFY(result.value(QStringLiteral("bytes")).toInt() < image.size());
        // The Inspector can take the channel only if k7load's hold on it has ended. It must give
        // it back at once, or the next run would end with 6.
        QVERIFY(OpenedChannel(*Inspector, 0));
        ClosedChannel(*Inspector);

        // Another length and another file than the interrupted upload, so the comparison at the
        // end cannot be met by what that one left in RAM alone.
        const QByteArray next = ProgramImage(300);
        const TRun again = K7Load({File(next, QStringLiteral("next.sk7")), QStringLiteral("--run"), QStringLiteral("--json")});
        QCOMPARE(again.ExitCode, 0);
        // No retry was needed: the late answer to the interrupted block was not mistaken for one
        // to this upload.
        QCOMPARE(Json(again).value(QStringLiteral("retries")).toInt(-1), 0);
        QCOMPARE(UserArea(300), next);
    }

    // The server goes while blocks are on a slow line, ended or killed:
    // k7load ends with 6, says how far the upload came, and gives its JSON.
    void serverGoesMidUpload_data()
    {
        // The two endings have different messages but share exit code and outcome: a server that
        // ends in order can announce it, a killed one just drops the connection.
        QTest::addColumn<bool>("killed");
        QTest::addColumn<QString>("message");
        QTest::newRow("ended (SIGTERM)") << false << QStringLiteral("Der QBP-Server wurde beendet. ");
        QTest::newRow("killed") << true << QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen");
    }
    void serverGoesMidUpload()
    {
        QFETCH(bool, killed);
        QFETCH(QString, message);
        QVERIFY(StartServer({QStringLiteral("--baud"), QStringLiteral("9600")}));
        const QByteArray image = ProgramImage(30719);
        QProcess process;
        Start(process, {File(image), QStringLiteral("--json")});
        QTRY_VERIFY_WITH_TIMEOUT(UserArea(6) == "SK7PRG", WaitMs);
        // The test's own client leaves first, so that k7load is the one whose server disappears.
        // From here on RAM and line state cannot be read.
        Inspector.reset();
        if (killed)
            Server->kill();
        else
            Server->terminate();
        QVERIFY(process.waitForFinished(WaitMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 6);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(err.contains(message) && err.contains(QStringLiteral("\u00A0von\u00A030719\u00A0Bytes in ")), qPrintable(err));
        const QJsonObject result = Json({6, QProcess::NormalExit, QString::fromUtf8(process.readAllStandardOutput()), err});
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("no-server"));
        QVERIFY(result.value(QStringLiteral("bytes")).toInt() < image.size());
    }

    // qbp-server's transcript of an upload with one time-out and the start:
    // each exchange in the order it crossed the line, all of one client.
    void transcriptShowsTheUploadInOrder()
    {
        // Block 2 goes unanswered once, so the transcript must show it twice, the second time with
        // its answer.
        const QString transcript = Dir.filePath(QStringLiteral("transcript.txt"));
        QVERIFY(StartServer({QStringLiteral("--transcript"), transcript, QStringLiteral("--drop"), QStringLiteral("2"),
                             QStringLiteral("--timeout"), QStringLiteral("200")}));
        const TRun run = K7Load({File(ProgramImage(600)), QStringLiteral("--run")});
        QCOMPARE(run.ExitCode, 0);
        // Reads the file anew on each call, since the server may still be writing to it. A file
        // that does not exist yet counts as no lines.
        const auto lines = [&] {
            QFile file(transcript);
            return file.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                : QStringList();
        };
        // Request is compared as a beginning, Answer as a whole. The blocks begin at 08 00, 08 FB
        // and 09 F6, each 251 (0xFB) after the one before; 08 FB stands twice because of the
        // time-out.
        const struct {
            const char* Request;
            const char* Answer;
        } expected[] = {
            {"01", "06 4B 34 35 35 2D 30 30 34 37 31 31"},
            {"12 01 00 08 00 53 4B 37 50 52 47 2D ... ", "06"},
            {"12 01 00 08 FB ", "keine Antwort"},
            {"12 01 00 08 FB ", "06"},
            {"12 01 00 09 F6 ", "06"},
            {"F0 00 08 10", "06"},
        };
        // The last entry may reach the file only after k7load has ended, hence the polling. The
        // count also makes sure that the loop below does not index past the end.
        QTRY_COMPARE_WITH_TIMEOUT(lines().size(), int(std::size(expected)), WaitMs);
        const QStringList written = lines();
        QString client;
        QString lastTime;
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            // Six fields: time, client, channel, request, answer and duration.
            const QStringList fields = written[qsizetype(i)].split(QStringLiteral(" | "));
            QCOMPARE(fields.size(), 6);
            // The times are compared as text, which orders them correctly as long as they are
            // written with a fixed width. Equal times are allowed.
            QVERIFY2(fields[0] >= lastTime, qPrintable(written.join(QLatin1Char('\n'))));
            lastTime = fields[0];
            // The first entry sets the client that the others must share; its value is not known
            // beforehand.
            if (i == 0)
                client = fields[1];
            QCOMPARE(fields[1], client);
            QCOMPARE(fields[2], QStringLiteral("Kanal 0"));
            QVERIFY2(fields[3].startsWith(QLatin1String(expected[i].Request)), qPrintable(fields[3]));
            QCOMPARE(fields[4], QLatin1String(expected[i].Answer));
        }
        // The unanswered block waited out the server's time-out.
        QVERIFY2(written[2].section(QStringLiteral(" | "), 5).remove(QStringLiteral(" ms")).toDouble() >= 200,
                 qPrintable(written[2]));
    }

    // On a terminal the progress line is redrawn in place, up to all bytes;
    // --quiet keeps the terminal empty.
    void progressOnATerminal_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("normal") << false;
        QTest::newRow("quiet") << true;
    }

    // Gives k7load a pseudo-terminal as standard error and afterwards reads from the other end
    // what a user would have seen.
    void progressOnATerminal()
    {
        QFETCH(bool, quiet);
        QVERIFY(StartServer({}));
        int master = -1;
        int slave = -1;
        QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        QProcess process;
        // Runs in the child between fork and exec and puts the terminal in place of the pipe
        // QProcess made. It must be set before the start and may use only calls allowed after a
        // fork, such as dup2(). Standard output stays a pipe.
        process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
        QStringList arguments{File(ProgramImage(2000))};
        if (quiet)
            arguments << QStringLiteral("--quiet");
        Start(process, arguments);
        // Nothing reads the terminal until the process has ended, so its output has to fit the
        // terminal's buffer; the few short lines of this upload do.
        QVERIFY(process.waitForFinished(WaitMs));
        ::close(slave);
        QCOMPARE(process.exitCode(), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        QByteArray shown;
        char buffer[4096];
        // With the slave closed and the master non-blocking, read() returns what is buffered and
        // then fails instead of waiting, which ends the loop.
        for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, got);
        ::close(master);
        const QString text = QString::fromLocal8Bit(shown);
        if (quiet) {
            QVERIFY2(text.isEmpty(), qPrintable(text));
            return;
        }
        // The bar has 30 places and the percentage is padded to three, so a redrawn line covers
        // the one before it completely.
        QVERIFY2(text.contains(QStringLiteral("\r[------------------------------]   0 %  0/2000 Bytes")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\r[##############################] 100 %  2000/2000 Bytes")), qPrintable(text));
        // 2000 bytes are 7 x 251 = 1757 and a last block of 243. The bracket is counted along with
        // the carriage return, because a terminal also turns each line break into "\r\n".
        QCOMPARE(text.count(QStringLiteral("\r[")), 1 + 8); // the start, then each of the 8 blocks
        QVERIFY2(text.contains(Loaded), qPrintable(text));
    }
};

// Makes a main() with a QCoreApplication, so the test needs no display. The class is declared in a
// .cpp, so moc's output has to be included here, behind it.
QTEST_GUILESS_MAIN(TestK7Load)
#include "tst_K7Load.moc"
