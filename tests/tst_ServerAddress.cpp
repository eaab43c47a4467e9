// Server addresses as every program reads them, the shell's splitting of
// QBP_SSH_COMMAND, and the command line that ssh is started with.

#include "link/SshTransport.h"
#include "protocol/ServerAddress.h"

#include <QTest>

// Checks three pure text functions, with no server contacted and no ssh process started. Qt Test
// calls each slot ending in _data first and then runs the slot of the same name once per row, so a
// row's columns must match in name and type what the test fetches. ParseServerAddress turns text
// into a TServerAddress, SplitShellWords cuts a command into words, and SshCommandLine takes a
// parsed address and such a command to build the argument list. Each returns an empty optional on
// failure and puts a German message into the error string, which the refusal tests compare word
// for word.
class TestServerAddress : public QObject {
    Q_OBJECT
private slots:
    // Parts that an address lacks are expected as empty strings, and a missing port as 0, which is
    // free for this use because a written port of 0 is refused in invalid_data.
    void valid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // Copied into plain ints because the kind column is an int and Qt Test insists that
        // streamed data has exactly the column's type.
        const int local = TServerAddress::Local, socket = TServerAddress::SocketPath, ssh = TServerAddress::Ssh;
        QTest::newRow("bare name") << "K7-3" << local << "K7-3" << "" << "" << "" << 0;
        // Without the "unix:" prefix even an absolute path is a local name: the whole text lands
        // in Name and Path stays empty.
        QTest::newRow("absolute path as a name") << "/tmp/k7.socket" << local << "/tmp/k7.socket" << "" << "" << "" << 0;
        QTest::newRow("name with a colon") << "bench:3" << local << "bench:3" << "" << "" << "" << 0;
        QTest::newRow("unix path") << "unix:/run/user/1000/k7.socket" << socket << "" << "/run/user/1000/k7.socket" << ""
                                   << "" << 0;
        // The path is kept as written, not made absolute.
        QTest::newRow("unix relative path") << "unix:k7.socket" << socket << "" << "k7.socket" << "" << "" << 0;
        QTest::newRow("ssh host and name") << "ssh://bench/K7-3" << ssh << "K7-3" << "" << "" << "bench" << 0;
        QTest::newRow("ssh user, host, port") << "ssh://ci@bench.example:2222/K7-3" << ssh << "K7-3" << "" << "ci"
                                              << "bench.example" << 2222;
        // The brackets keep the colons of the host apart from the one before the port: "[::1]:22"
        // gives host "::1", without brackets, and port 22.
        QTest::newRow("ssh IPv6 host with port") << "ssh://[::1]:22/k7" << ssh << "k7" << "" << "" << "::1" << 22;
        QTest::newRow("ssh IPv6 host") << "ssh://me@[::1]/k7" << ssh << "k7" << "" << "me" << "::1" << 0;
        // The last "@" divides user from host, so "a@b@host" gives user "a@b" and host "host".
        QTest::newRow("ssh user with @") << "ssh://a@b@host/n" << ssh << "n" << "" << "a@b" << "host" << 0;
        QTest::newRow("ssh name of every allowed sign") << "ssh://h/a-Z.0_~" << ssh << "a-Z.0_~" << "" << "" << "h" << 0;
        QTest::newRow("ssh highest port") << "ssh://h:65535/n" << ssh << "n" << "" << "" << "h" << 65535;
        // Written out again in brackets, or the bracket would open a host.
        QTest::newRow("ssh host that starts with a bracket") << "ssh://[[a]/n" << ssh << "n" << "" << "" << "[a" << 0;
    }
    void valid()
    {
        QFETCH(QString, text);
        QString error;
        const std::optional<TServerAddress> address = ParseServerAddress(text, &error);
        // A failed check leaves the function at once, so the lines below never dereference an
        // empty optional.
        QVERIFY2(address, qPrintable(error));
        QTEST(int(address->Kind), "kind");
        QTEST(address->Name, "name");
        QTEST(address->Path, "path");
        QTEST(address->User, "user");
        QTEST(address->Host, "host");
        QTEST(address->Port, "port");
        // Written out and read again, it is the same address.
        const std::optional<TServerAddress> again = ParseServerAddress(address->Text(), &error);
        QVERIFY(again);
        QVERIFY(*again == *address);
    }

    // The messages are compared whole, so a change of wording in the parser must be repeated here.
    void invalid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "" << "Keine Adresse des QBP-Servers angegeben";
        QTest::newRow("unix without a path") << "unix:" << "Der Adresse \"unix:\" fehlt der Pfad des Sockets";
        QTest::newRow("other scheme") << "tcp://bench:5000/k7"
                                      << "Unbekannte Art von Adresse \"tcp://\": bekannt sind NAME, unix:PFAD und "
                                         "ssh://[BENUTZER@]RECHNER[:PORT]/NAME";
        QTest::newRow("ssh without a name") << "ssh://bench/"
                                            << "Der ssh-Adresse \"ssh://bench/\" fehlt der Name des Servers: "
                                               "ssh://[BENUTZER@]RECHNER[:PORT]/NAME";
        QTest::newRow("ssh without a host") << "ssh://ci@:22/k7" << "In der ssh-Adresse \"ssh://ci@:22/k7\" fehlt der Rechner";
        QTest::newRow("ssh empty user") << "ssh://@bench/k7" << "In der ssh-Adresse \"ssh://@bench/k7\" fehlt vor \"@\" der Benutzer";
        QTest::newRow("ssh port zero") << "ssh://bench:0/k7" << "Der Port \"0\" in der ssh-Adresse ist keine Zahl von 1 bis 65535";
        QTest::newRow("ssh port too big") << "ssh://bench:65536/k7"
                                          << "Der Port \"65536\" in der ssh-Adresse ist keine Zahl von 1 bis 65535";
        // The sign is refused even though 22 itself lies within the range.
        QTest::newRow("ssh port signed") << "ssh://bench:+22/k7" << "Der Port \"+22\" in der ssh-Adresse ist keine Zahl von 1 bis 65535";
        // A colon with nothing after it is an error, unlike an address with no colon, which parses
        // with port 0.
        QTest::newRow("ssh port missing") << "ssh://bench:/k7" << "In der ssh-Adresse \"ssh://bench:/k7\" fehlt nach \":\" der Port";
        QTest::newRow("ssh open bracket") << "ssh://[::1/k7" << "In der ssh-Adresse \"ssh://[::1/k7\" fehlt die schließende Klammer \"]\"";
        // ssh would read these as its options.
        QTest::newRow("ssh host as an option") << "ssh://-oProxyCommand=x/k7"
                                               << "Rechner und Benutzer einer ssh-Adresse beginnen nicht mit \"-\": "
                                                  "\"ssh://-oProxyCommand=x/k7\"";
        QTest::newRow("ssh user as an option") << "ssh://-x@h/k7"
                                               << "Rechner und Benutzer einer ssh-Adresse beginnen nicht mit \"-\": \"ssh://-x@h/k7\"";
        QTest::newRow("ssh host with a blank") << "ssh://a b/k7"
                                               << "Rechner und Benutzer einer ssh-Adresse enthalten keine Leer- oder "
                                                  "Steuerzeichen: \"ssh://a b/k7\"";
        // The far side's shell reads the name.
        QTest::newRow("ssh name with a semicolon") << "ssh://h/k7;rm"
                                                   << "Der Servername \"k7;rm\" einer ssh-Adresse besteht nur aus "
                                                      "Buchstaben, Ziffern und \"-._~\" und beginnt nicht mit \"-\"";
        // The first slash after the host starts the name, and everything behind it belongs to the
        // name: "a/b" is refused as a whole, not cut to "a".
        QTest::newRow("ssh name with a slash") << "ssh://h/a/b"
                                               << "Der Servername \"a/b\" einer ssh-Adresse besteht nur aus "
                                                  "Buchstaben, Ziffern und \"-._~\" und beginnt nicht mit \"-\"";
        // Each character here is allowed; only the hyphen at the start causes the refusal. Inside
        // a name it is accepted, as in "a-Z.0_~".
        QTest::newRow("ssh name as an option") << "ssh://h/--help"
                                               << "Der Servername \"--help\" einer ssh-Adresse besteht nur aus "
                                                  "Buchstaben, Ziffern und \"-._~\" und beginnt nicht mit \"-\"";
    }
    void invalid()
    {
        QFETCH(QString, text);
        QString error;
        QVERIFY(!ParseServerAddress(text, &error));
        QTEST(error, "error");
    }

    void shellWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("blanks") << "  ssh   -i  key\t-v " << QStringList{"ssh", "-i", "key", "-v"};
        QTest::newRow("single quotes") << "ssh -i '/a b/key'" << QStringList{"ssh", "-i", "/a b/key"};
        // With the C++ escapes removed, the input is 'a\"b' and the word is a\"b: between single
        // quotes the backslash is an ordinary character.
        QTest::newRow("single quotes keep backslashes") << "'a\\\"b'" << QStringList{"a\\\"b"};
        QTest::newRow("double quotes") << "ssh -o \"ProxyJump=a b\"" << QStringList{"ssh", "-o", "ProxyJump=a b"};
        QTest::newRow("escapes in double quotes") << "\"a\\\"b\\\\c\\$d\\e\"" << QStringList{"a\"b\\c$d\\e"};
        QTest::newRow("backslash outside quotes") << "a\\ b c" << QStringList{"a b", "c"};
        // Quotes do not end a word, only unquoted blanks do, so the three pieces form the single
        // word -oUser=x y.
        QTest::newRow("quotes joined to a word") << "-o'User'=\"x y\"" << QStringList{"-oUser=x y"};
        // A pair of quotes with nothing between them still counts as a word; dropping it would
        // shift the arguments that follow.
        QTest::newRow("empty quoted word") << "ssh '' x" << QStringList{"ssh", "", "x"};
        // Blank text is a success with an empty list, not a failure.
        QTest::newRow("nothing") << "   " << QStringList{};
    }
    void shellWords()
    {
        QFETCH(QString, text);
        QString error;
        const std::optional<QStringList> words = SplitShellWords(text, &error);
        QVERIFY2(words, qPrintable(error));
        QTEST(*words, "words");
    }

    void openQuoteIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("single") << "ssh -i 'key";
        QTest::newRow("double") << "ssh -i \"key";
    }
    void openQuoteIsRefused()
    {
        QFETCH(QString, text);
        QString error;
        QVERIFY(!SplitShellWords(text, &error));
        QCOMPARE(error, QStringLiteral("Ein Anführungszeichen ist nicht geschlossen: ") + text);
    }

    void sshCommandLine_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("sshCommand");
        QTest::addColumn<QString>("remoteServer");
        QTest::addColumn<QStringList>("expected");
        // Expected in every row, in this order, between the words of the ssh command and the parts
        // taken from the address.
        const QStringList options{"-T", "-o", "BatchMode=yes", "-o", "ServerAliveInterval=5", "-o",
                                  "ServerAliveCountMax=3", "-o", "ConnectTimeout=4"};
        // An empty command stands for "ssh" and an empty far program for "qbp-server". The far
        // command is one single argument, since ssh hands it to the remote shell as a line.
        QTest::newRow("defaults") << "ssh://bench/K7-3" << "" << ""
                                  << QStringList{"ssh"} + options + QStringList{"--", "bench", "qbp-server --bridge K7-3"};
        // The -p and -l pairs appear only when the address has a port or a user, and they must
        // precede "--", which ends ssh's options.
        QTest::newRow("user and port") << "ssh://ci@bench:2222/K7-3" << "" << ""
                                       << QStringList{"ssh"} + options
                                              + QStringList{"-p", "2222", "-l", "ci", "--", "bench", "qbp-server --bridge K7-3"};
        // The command is split by shell rules, so the quoted key path arrives as one word without
        // its quotes. Its words precede the fixed options, and as ssh keeps the first value it
        // obtains for a setting, an -o given there would prevail. The host loses its brackets
        // because it is an argument of its own.
        QTest::newRow("own command and far program")
            << "ssh://[::1]/k7" << "/usr/bin/ssh -F none -i '/keys/my key'" << "/opt/k7/bin/qbp-server"
            << QStringList{"/usr/bin/ssh", "-F", "none", "-i", "/keys/my key"} + options
                   + QStringList{"--", "::1", "/opt/k7/bin/qbp-server --bridge k7"};
    }
    void sshCommandLine()
    {
        QFETCH(QString, address);
        QFETCH(QString, sshCommand);
        QFETCH(QString, remoteServer);
        QString error;
        const std::optional<TServerAddress> parsed = ParseServerAddress(address, &error);
        QVERIFY(parsed);
        const std::optional<QStringList> line = SshCommandLine(*parsed, sshCommand, remoteServer, &error);
        QVERIFY2(line, qPrintable(error));
        QTEST(*line, "expected");
    }

    // The splitter's message is passed on behind a prefix naming QBP_SSH_COMMAND, so the user
    // learns which setting holds the open quote.
    void sshCommandWithAnOpenQuoteIsRefused()
    {
        QString error;
        const std::optional<TServerAddress> address = ParseServerAddress(QStringLiteral("ssh://h/n"), &error);
        QVERIFY(address);
        QVERIFY(!SshCommandLine(*address, QStringLiteral("ssh -i 'k"), {}, &error));
        QCOMPARE(error, QStringLiteral("QBP_SSH_COMMAND ist kein gültiger Befehl: Ein Anführungszeichen ist nicht "
                                       "geschlossen: ssh -i 'k"));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestServerAddress)
#include "tst_ServerAddress.moc"
