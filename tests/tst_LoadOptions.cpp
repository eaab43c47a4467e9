// k7load's command line and its progress line, without a server.

#include "cli/LoadOptions.h"
#include "cli/ProgressLine.h"

#include <QTest>

// Passes argument lists to ParseLoadOptions and numbers to FormatProgressLine and compares what
// they return; the test itself starts no program and opens no connection. Qt Test runs each
// private slot, and a slot whose name ends in _data fills the table for the slot of the same name,
// which then runs once per row. What the parser accepts stands in valid_data, watchOptions_data
// and settingsAndShortVersion, what it refuses in invalid_data.
class TestLoadOptions : public QObject {
    Q_OBJECT
private slots:
    // The column names and types are looked up again in valid(), so a renamed or retyped column
    // must be changed in both places. Each row states all five results, which also pins the
    // defaults: 3 retries, 10000 ms and an empty server name.
    void valid_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("run");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("server");

        QTest::newRow("file alone, defaults") << QStringList{"a.sk7"} << "a.sk7" << false << 3 << 10000 << QString();
        // --run without a file is a complete command line: File stays empty although the parse
        // succeeds, so an empty File is no sign of an error.
        QTest::newRow("run alone") << QStringList{"--run"} << QString() << true << 3 << 10000 << QString();
        // 0 is a legal number of retries, the lower bound that the message for "-1" in
        // invalid_data names. The file may stand between options.
        QTest::newRow("values after a blank")
            << QStringList{"--retries", "0", "--timeout", "250", "--server", "lab", "x.bin", "--run"} << "x.bin" << true
            << 0 << 250 << "lab";
        QTest::newRow("values after =") << QStringList{"--retries=7", "--timeout=1", "--server=/tmp/s", "x.bin"}
                                        << "x.bin" << false << 7 << 1 << "/tmp/s";
        // After -- the word "--run" is a file name, so Run must stay false. Read as an option it
        // would give an empty File and Run true.
        QTest::newRow("a file that looks like an option, after --")
            << QStringList{"--", "--run"} << "--run" << false << 3 << 10000 << QString();
        // invalid_data refuses --reset together with --off. With --help before them the same pair
        // passes, so a question for help comes before the check of combinations.
        QTest::newRow("help needs nothing else") << QStringList{"--help", "--off", "--reset"} << QString() << false << 3
                                                 << 10000 << QString();
    }

    void valid()
    {
        QFETCH(QStringList, arguments);
        QString error;
        const std::optional<TLoadOptions> options = ParseLoadOptions(arguments, &error);
        // The optional must be tested before the lines below dereference it. QVERIFY2 leaves the
        // function on failure and prints the parser's own message as the reason.
        QVERIFY2(options, qPrintable(error));
        // QTEST compares with the row's column of that name and expects the column to have the
        // type of the value passed.
        QTEST(options->File, "file");
        QTEST(options->Run, "run");
        QTEST(options->Retries, "retries");
        QTEST(options->TimeoutMs, "timeout");
        QTEST(options->Server, "server");
    }

    // --set is a piece of work of its own, and comes as often as needed,
    // before or with the others; -v asks for the version as in the other
    // two programs.
    void settingsAndShortVersion()
    {
        QString error;
        std::optional<TLoadOptions> options =
            ParseLoadOptions({"--set", "power=1", "--set=refuse=2"}, &error);
        QVERIFY2(options, qPrintable(error));
        // Both spellings end in one list, in the order given. Only the first = of "--set=refuse=2"
        // parts option and value, so "refuse=2" stays whole.
        QCOMPARE(options->Settings, QStringList({"power=1", "refuse=2"}));
        // --set may go with --reset, while a file or --run may not. The assignment replaces the
        // former result, so nothing of the first parse is left in options.
        options = ParseLoadOptions({"--set", "power=0", "--reset"}, &error);
        // The && keeps Reset from being read out of an empty optional when the parse has failed.
        QVERIFY2(options && options->Reset, qPrintable(error));
        options = ParseLoadOptions({"-v"}, &error);
        QVERIFY2(options && options->Version, qPrintable(error));
    }

    // --watch takes the file, --settle its settle time, 200 ms unless given.
    void watchOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("settle");
        QTest::newRow("file after --watch") << QStringList{"--watch", "a.sk7"} << 200;
        // --watch can be the last argument or be followed by another option: it has no value of
        // its own, and the file is the plain argument, wherever it stands.
        QTest::newRow("file before, with --run") << QStringList{"a.sk7", "--run", "--watch"} << 200;
        QTest::newRow("settle given") << QStringList{"--watch", "a.sk7", "--settle", "50"} << 50;
        // A settle time of 0 is a value like any other and must not be taken for "not given",
        // which would yield 200.
        QTest::newRow("settle 0") << QStringList{"--watch", "--settle=0", "a.sk7"} << 0;
    }
    void watchOptions()
    {
        QFETCH(QStringList, arguments);
        QString error;
        const std::optional<TLoadOptions> options = ParseLoadOptions(arguments, &error);
        QVERIFY2(options, qPrintable(error));
        QVERIFY(options->Watch);
        // The four rows name the same file, hence the fixed text. A row with another name would
        // need a column for it.
        QCOMPARE(options->File, QStringLiteral("a.sk7"));
        QTEST(options->SettleMs, "settle");
    }

    // The messages are compared whole, so a change of wording in the parser has to be repeated
    // here. Where a bound is tested, the message repeats both the range and the value as typed.
    void invalid_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");

        QTest::newRow("nothing") << QStringList() << "Keine Datei und keine Aktion angegeben";
        // Options that are no work in themselves: the message is the same as for an empty command
        // line.
        QTest::newRow("options only") << QStringList{"--force", "--json"} << "Keine Datei und keine Aktion angegeben";
        QTest::newRow("two files") << QStringList{"a.sk7", "b.sk7"} << "Nur eine Datei auf einmal: \"a.sk7\" und \"b.sk7\"";
        QTest::newRow("reset and off") << QStringList{"--reset", "--off"} << "--reset und --off stehen allein, ohne Datei und ohne --run";
        QTest::newRow("reset and run") << QStringList{"--reset", "--run"} << "--reset und --off stehen allein, ohne Datei und ohne --run";
        QTest::newRow("off with a file") << QStringList{"--off", "a.sk7"} << "--reset und --off stehen allein, ohne Datei und ohne --run";
        QTest::newRow("unknown") << QStringList{"a.sk7", "-x"} << "Unbekannte Option \"-x\"";
        QTest::newRow("value missing") << QStringList{"a.sk7", "--retries"} << "Die Option --retries braucht einen Wert";
        // A value on a switch is refused instead of being passed over: "--run=0" read as plain
        // --run would do the opposite of what was typed.
        QTest::newRow("value on a switch") << QStringList{"a.sk7", "--run=1"} << "Die Option --run nimmt keinen Wert";
        // "-1" is taken as the value of --retries although it starts with a dash. The complaint is
        // therefore about the range, not about an unknown option.
        QTest::newRow("negative retries") << QStringList{"a.sk7", "--retries", "-1"}
                                          << "--retries erwartet eine Zahl von 0 bis 1000, nicht \"-1\"";
        // The shortest timeout is 1 ms, unlike --retries and --settle, where 0 passes.
        QTest::newRow("zero timeout") << QStringList{"a.sk7", "--timeout=0"}
                                      << "--timeout erwartet Millisekunden von 1 bis 3600000, nicht \"0\"";
        QTest::newRow("empty server") << QStringList{"a.sk7", "--server="} << "--server braucht einen Namen";
        QTest::newRow("setting without a value") << QStringList{"--set", "power"}
                                                 << "--set erwartet SCHLÜSSEL=WERT, nicht \"power\"";
        // The text after the first = is "=1", a setting whose key is empty.
        QTest::newRow("setting without a key") << QStringList{"--set==1"} << "--set erwartet SCHLÜSSEL=WERT, nicht \"=1\"";
        // One --set carries one pair. Two settings need the option twice, as in
        // settingsAndShortVersion.
        QTest::newRow("two settings in one") << QStringList{"--set", "power=1 drop=2"}
                                             << "--set erwartet SCHLÜSSEL=WERT, nicht \"power=1 drop=2\"";
        // --run alone is work enough elsewhere, but --watch needs a file to look at.
        QTest::newRow("watch without a file") << QStringList{"--watch", "--run"}
                                              << "--watch braucht eine Datei und steht ohne --reset, --off und --set";
        QTest::newRow("watch with reset") << QStringList{"--watch", "--reset"}
                                          << "--watch braucht eine Datei und steht ohne --reset, --off und --set";
        QTest::newRow("watch with a setting") << QStringList{"--watch", "a.sk7", "--set", "baud=9600"}
                                              << "--watch braucht eine Datei und steht ohne --reset, --off und --set";
        // 100 lies within the range, so it is the missing --watch that is refused here, not the
        // number.
        QTest::newRow("settle without watch") << QStringList{"a.sk7", "--settle", "100"} << "--settle gilt nur mit --watch";
        QTest::newRow("settle too long") << QStringList{"--watch", "a.sk7", "--settle", "60001"}
                                         << "--settle erwartet Millisekunden von 0 bis 60000, nicht \"60001\"";
        QTest::newRow("ssh address without a name") << QStringList{"a.sk7", "--server", "ssh://bench"}
            << "--server: Der ssh-Adresse \"ssh://bench\" fehlt der Name des Servers: ssh://[BENUTZER@]RECHNER[:PORT]/NAME";
    }

    void invalid()
    {
        QFETCH(QStringList, arguments);
        QString error;
        // A refusal is the empty optional, its reason comes through the pointer. Both are checked,
        // since a refusal without a text would leave the user without a reason.
        QVERIFY(!ParseLoadOptions(arguments, &error));
        QTEST(error, "error");
    }

    // The bar has 30 cells, and cells and percentage are rounded down: 251 of 600 gives 12.55
    // cells, shown as 12, and 41.8 %, shown as 41. Times below a second appear in milliseconds
    // without decimals, from one second on in seconds with one decimal.
    void progressLine_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("line");

        QTest::newRow("start, no rate yet") << qint64(0) << qint64(600) << 0.0 << "C"
                                            << "[------------------------------]   0 %  0/600 Bytes in 0\u00A0ms";
        // 251 bytes in 12 ms would come to almost 21000 Bytes/s, a figure from too short a time.
        // The line must end without a rate here, as it does at 0 seconds, where the division is
        // impossible.
        QTest::newRow("too short for a rate") << qint64(251) << qint64(600) << 0.012 << "de_DE"
                                              << "[############------------------]  41 %  251/600 Bytes in 12\u00A0ms";
        QTest::newRow("a third, in milliseconds") << qint64(200) << qint64(600) << 0.5 << "de_DE"
                                                  << "[##########--------------------]  33 %  200/600 Bytes in 500\u00A0ms"
                                                     " (400\u00A0Bytes/s)";
        // Rates are rounded to the nearest number, unlike the percentage: 30719 / 2.0 = 15359.5
        // becomes 15360.
        QTest::newRow("done, decimal point") << qint64(30719) << qint64(30719) << 2.0 << "C"
                                             << "[##############################] 100 %  30719/30719 Bytes in 2.0\u00A0s"
                                                " (15360\u00A0Bytes/s)";
        QTest::newRow("done, decimal comma") << qint64(30719) << qint64(30719) << 32.1 << "de_DE"
                                             << "[##############################] 100 %  30719/30719 Bytes in 32,1\u00A0s"
                                                " (957\u00A0Bytes/s)";
        // The count is limited to the total before anything is derived from it: 700 of 600 shows
        // 600/600, and the rate is 600 / 1.0, not 700.
        QTest::newRow("more than all is all") << qint64(700) << qint64(600) << 1.0 << "C"
                                              << "[##############################] 100 %  600/600 Bytes in 1.0\u00A0s"
                                                 " (600\u00A0Bytes/s)";
    }

    void progressLine()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, seconds);
        QFETCH(QString, locale);
        // The locale is handed in as a parameter, so the row decides on the decimal sign and not
        // the machine the test runs on.
        QTEST(FormatProgressLine(done, total, seconds, QLocale(locale)), "line");
    }
};

// This main makes a QCoreApplication only, so no display is needed. The .moc file is included
// below because the Q_OBJECT class stands in a .cpp file.
QTEST_GUILESS_MAIN(TestLoadOptions)
#include "tst_LoadOptions.moc"
