// The loader's command line: --help and --version answered in German on the
// terminal, without a display and without a window; a program file as its
// one argument.

#include "app/LoaderArguments.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

namespace {

// Limit for one run of the loader, 30 seconds. A loader that opened its window instead of
// answering would not end by itself and is caught by this limit.
constexpr int WaitMs = 30000;

// What one run left behind. After a run that did not start or did not end in time, the initial
// values stand: -1 and two empty texts.
struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// The loader, run with those arguments in an environment with no display.
TRun RunLoader(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM is removed as well: set to a platform such as offscreen by the surroundings,
    // it would let a loader that needs a display start without one, and the test would prove
    // nothing.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    // The loader is looked for beside the test program, so both must be built into the same
    // directory.
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("K7MemLoader")), arguments);
    TRun run;
    if (!process.waitForFinished(WaitMs)) {
        process.kill();
        // Waits for the killed process to be gone. A QProcess destroyed while its process still
        // runs prints a warning.
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() has no meaning, so the run counts as -1 and cannot pass for the 0
    // or 1 that the tests expect.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

// Tests the command line in two ways. help(), version(), unknownOption() and
// serverThatIsNoAddress() run the built loader as a process of its own and judge its exit code and
// output. arguments() calls DescribeLoaderArguments and AsksForInformation within the test, where
// the parsed files can be looked at and no window comes up.
class TestLoaderCommandLine : public QObject {
    Q_OBJECT
private slots:
    void help_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("-h") << QStringList{"-h"};
        // A question for help is answered even when a file is named before it; the loader must end
        // with 0 instead of opening the file.
        QTest::newRow("after a file") << QStringList{"a.sk7", "--help"};
    }
    void help()
    {
        QFETCH(QStringList, arguments);
        const TRun run = RunLoader(arguments);
        QCOMPARE(run.ExitCode, 0);
        QVERIFY2(run.Out.startsWith(QStringLiteral("Aufruf: ")), qPrintable(run.Out));
        // The texts hold umlauts, so they are read as UTF-8; the English words further down are
        // plain ASCII, for which QLatin1String will do.
        for (const char* german : {"K7 Memory Loader: lädt SK7-Programme ins K7-Telefon.", "[datei]",
                                   "SK7-Programm, das geöffnet und ins K7-Telefon geladen wird.", "--version"})
            QVERIFY2(run.Out.contains(QString::fromUtf8(german)), german);
        // These are pieces of the help text that QCommandLineParser writes without a translation.
        // One of them in the output means that a heading or a built-in description stayed English.
        for (const char* english : {"Usage:", "Options:", "Displays", "Arguments:"})
            QVERIFY2(!run.Out.contains(QLatin1String(english)), english);
    }

    void version_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--version") << QStringList{"--version"};
        QTest::newRow("-v") << QStringList{"-v"};
    }
    void version()
    {
        QFETCH(QStringList, arguments);
        const TRun run = RunLoader(arguments);
        QCOMPARE(run.ExitCode, 0);
        // K7_VERSION is joined to the text at compile time, so test and loader must be built with
        // the same value. The output is compared whole: one line and nothing else.
        QCOMPARE(run.Out, QStringLiteral("K7MemLoader " K7_VERSION "\n"));
        QCOMPARE(run.Err, QString());
    }

    // An option the loader does not know is refused in German, alongside a
    // question for help as on its own.
    void unknownOption()
    {
        // The refusal comes before the help: the exit code is 1 and nothing goes to standard
        // output, although --help alone ends with 0.
        const TRun run = RunLoader({QStringLiteral("--bogus"), QStringLiteral("--help")});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(QStringLiteral("bogus")), qPrintable(run.Err));
        QVERIFY2(!run.Err.contains(QStringLiteral("Unknown")), qPrintable(run.Err));
        QCOMPARE(run.Out, QString());
    }

    // What the window's program takes: one file, after "--" also a name
    // that starts with a dash; any option but help and version is an error.
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("information");
        QTest::newRow("none") << QStringList{} << true << QStringList{} << false;
        QTest::newRow("a file") << QStringList{"/home/k7/a.sk7"} << true << QStringList{"/home/k7/a.sk7"} << false;
        QTest::newRow("a dash file after --") << QStringList{"--", "-a.sk7"} << true << QStringList{"-a.sk7"} << false;
        // information must be false here. A search that merely compares words would find
        // "--version" and show the version instead of taking the file.
        QTest::newRow("--version after -- is a file") << QStringList{"--", "--version"} << true
                                                      << QStringList{"--version"} << false;
        QTest::newRow("version") << QStringList{"--version"} << true << QStringList{} << true;
        QTest::newRow("help behind a file") << QStringList{"a.sk7", "-h"} << true << QStringList{"a.sk7"} << true;
        // In a row that is not accepted the files column is not compared; its empty list is only
        // there to fill the table.
        QTest::newRow("unknown option") << QStringList{"--quiet"} << false << QStringList{} << false;
        // The address is the option's, never the file.
        QTest::newRow("a server, then a file") << QStringList{"--server", "ssh://bench/K7-3", "a.sk7"} << true
                                               << QStringList{"a.sk7"} << false;
    }
    // An address that is none ends the program before its window opens,
    // saying why in German.
    void serverThatIsNoAddress()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // RunLoader takes the display away. This run gets the offscreen platform instead, so a
        // loader that sets up its window system before it judges the address still gets as far as
        // refusing it.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("K7MemLoader")),
                      {QStringLiteral("--server"), QStringLiteral("ftp://bench/k7")});
        // The process has to end by itself. A window opened in spite of the address would keep it
        // running until the limit.
        QVERIFY(process.waitForFinished(WaitMs));
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // contains() leaves room for lines that the platform may write to the same stream.
        QVERIFY2(err.contains(QStringLiteral("K7MemLoader: --server: Unbekannte Art von Adresse \"ftp://\": bekannt sind "
                                             "NAME, unix:PFAD und ssh://[BENUTZER@]RECHNER[:PORT]/NAME\n")),
                 qPrintable(err));
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        QFETCH(QStringList, files);
        QFETCH(bool, information);
        // The first element is the program's name. parse() passes over it, and AsksForInformation
        // gets the same list as its argv.
        const QStringList all = QStringList{QStringLiteral("K7MemLoader")} + arguments;
        QCommandLineParser parser;
        DescribeLoaderArguments(parser);
        // parse() reports an error by its return value, where process() would print it and end the
        // test program.
        QCOMPARE(parser.parse(all), accepted);
        if (accepted)
            QCOMPARE(parser.positionalArguments(), files);
        // These byte arrays own the characters that argv points to, so they must live until
        // AsksForInformation has returned.
        QList<QByteArray> bytes;
        for (const QString& argument : all)
            bytes << argument.toLocal8Bit();
        QList<const char*> argv;
        for (const QByteArray& argument : bytes)
            argv << argument.constData();
        // Checked for the refused row too: an unknown option is no question for information.
        QCOMPARE(AsksForInformation(int(argv.size()), argv.constData()), information);
    }
};

// A QCoreApplication is enough, even for a program with a window, since that one runs as a child
// process. It is also what applicationDirPath() needs.
QTEST_GUILESS_MAIN(TestLoaderCommandLine)
#include "tst_LoaderCommandLine.moc"
