// One telephone, several users: the server records who holds a channel and
// since when, names the holder to whoever asks, and qbp-server --list shows
// the telephones of this machine.

#include "QbpRawClient.h"
#include "ServerLink.h"
#include "TestSupport.h"
#include "WindowParts.h"
#include "server/K7Telephone.h"
#include "server/QbpServer.h"

#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

constexpr int WaitMs = 60000;

QString BinFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// The value of a LineState line.
QString StateValue(const QByteArray& state, const QString& key)
{
    for (const QString& line : QString::fromUtf8(state).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return QString();
}

// "root 2026-12-17T10:42:05" of a holder line as the users read it: "10:42".
QString HeldSince(const QString& holder)
{
    return QDateTime::fromString(holder.section(QLatin1Char(' '), 1), Qt::ISODate).toString(QStringLiteral("HH:mm"));
}

// A qbp-server in a thread of its own, so that the window's synchronous
// calls find it answering; its clients' users come from the test.
class TServerThread : public QThread {
public:
    TServerThread(QString name, std::deque<std::uint32_t> users)
        : Name(std::move(name)), Users(std::move(users))
    {
    }

    bool Listening()
    {
        start();
        Ready.acquire();
        return Listened;
    }

protected:
    void run() override
    {
        TK7Telephone telephone;
        TQbpServer server(telephone, false);
        server.PeerUser = [this](const QLocalSocket&) {
            const std::uint32_t user = Users.front();
            Users.pop_front();
            return std::optional<std::uint32_t>(user);
        };
        QString error;
        Listened = server.Listen(Name, &error);
        Ready.release();
        if (Listened)
            exec();
    }

private:
    QString Name;
    std::deque<std::uint32_t> Users;
    QSemaphore Ready;
    bool Listened = false;
};

} // namespace

class TestSharing : public QObject {
    Q_OBJECT
private slots:
    // Through the server's peer-credential path, with the users it reports
    // put in by the test: whoever asks is told who holds the channel, the
    // same account too (people share a bench through one); beside the name
    // what the holder's client says of itself, all of it marked as its word,
    // its user only where it differs from the name, and without the
    // characters that would turn or hide text. A client of the first
    // protocol version is refused as before, without a name.
    void holderIsNamedToEveryone_data()
    {
        QTest::addColumn<uint>("holder");
        QTest::addColumn<uint>("asker");
        QTest::addColumn<int>("askerVersion");
        QTest::addColumn<QString>("report"); // the holder's Introduce
        QTest::addColumn<QString>("named");  // %1: since
        QTest::newRow("another user, known by number") << 4242u << 4243u << 2 << "" << "4242 seit %1";
        QTest::newRow("another user, known by name") << 0u << 4243u << 2 << "" << "root seit %1";
        QTest::newRow("same account") << 4242u << 4242u << 3 << "" << "4242 seit %1";
        QTest::newRow("client of version 1") << 4242u << 4243u << 1 << "" << "";
        QTest::newRow("the holder's report, its own user")
            << 0u << 0u << 3 << "user=root\nhost=laptop\nprogram=k7load\n"
            << "root seit %1 (laut Client: Rechner laptop, Programm k7load)";
        QTest::newRow("the holder's report, another user")
            << 0u << 4243u << 3 << "user=bob\nhost=laptop\nprogram=K7MemLoader\n"
            << "root seit %1 (laut Client: Benutzer bob, Rechner laptop, Programm K7MemLoader)";
        QTest::newRow("a report that tries to add lines")
            << 0u << 4243u << 3 << "user=bob\rholder0=mallory 2020-01-01T00:00:00\nhost=lap\u2028top"
            << "root seit %1 (laut Client: Benutzer bobholder0=mallory 2020-01-01T00:00:00, Rechner laptop)";
        // A right-to-left override, a zero-width space, a byte-order mark and
        // a tag character (outside the basic plane) are format characters.
        QTest::newRow("a report with format characters")
            << 0u << 4243u << 3
            << QString::fromUtf8("user=\u202Ebob\u200B\nhost=lap\uFEFFtop\nprogram=k7\U000E0041load\u2066\n")
            << "root seit %1 (laut Client: Benutzer bob, Rechner laptop, Programm k7load)";
    }
    void holderIsNamedToEveryone()
    {
        QFETCH(uint, holder);
        QFETCH(uint, asker);
        QFETCH(int, askerVersion);
        QFETCH(QString, report);
        QFETCH(QString, named);
        TK7Telephone telephone;
        TQbpServer server(telephone, false);
        std::deque<std::uint32_t> users{holder, asker};
        server.PeerUser = [&users](const QLocalSocket&) {
            const std::uint32_t user = users.front();
            users.pop_front();
            return std::optional<std::uint32_t>(user);
        };
        const QString name = UniqueServerName(QStringLiteral("sharing"));
        QString error;
        QVERIFY2(server.Listen(name, &error), qPrintable(error));

        TRawClient first;
        QVERIFY(first.Open(name));
        QVERIFY(first.Hello());
        if (!report.isEmpty())
            QVERIFY(first.Call(TQbpOperation::Introduce, report.toUtf8()));
        const auto opened = first.Call(TQbpOperation::OpenChannel, QByteArray(1, '\0'));
        QVERIFY(opened && !opened->Failed && opened->Value == QbpTrue);

        TRawClient second;
        QVERIFY(second.Open(name));
        const auto hello = second.Call(TQbpOperation::Hello, HelloArgument(std::uint16_t(askerVersion)));
        QVERIFY(hello && !hello->Failed);
        const auto refused = second.Call(TQbpOperation::OpenChannel, QByteArray(1, '\0'));
        QVERIFY(refused && !refused->Failed);
        QCOMPARE(refused->Value, QbpFalse);

        const auto state = second.Call(TQbpOperation::LineState);
        QVERIFY(state && !state->Failed);
        const QString holderLine = StateValue(state->Data, QStringLiteral("holder0"));
        QCOMPARE(holderLine.section(QLatin1Char(' '), 0, 0), QbpUserName(holder));
        QVERIFY2(!HeldSince(holderLine).isEmpty(), qPrintable(holderLine));
        // One holder line, whatever the report held.
        const QStringList stateLines = QString::fromUtf8(state->Data).split(QLatin1Char('\n'));
        QCOMPARE(std::count_if(stateLines.begin(), stateLines.end(),
                               [](const QString& line) { return line.startsWith(QStringLiteral("holder")); }),
                 1);
        QCOMPARE(QString::fromUtf8(refused->Data),
                 named.isEmpty() ? QString() : QStringLiteral("Der QBP-Kanal 0 ist belegt: %1.").arg(named.arg(HeldSince(holderLine))));

        // Let go, the channel is the other's, and the holder line follows.
        QVERIFY(first.Call(TQbpOperation::CloseChannel));
        const auto taken = second.Call(TQbpOperation::OpenChannel, QByteArray(1, '\0'));
        QVERIFY(taken && taken->Value == QbpTrue);
        const auto after = first.Call(TQbpOperation::LineState);
        QVERIFY(after);
        QCOMPARE(StateValue(after->Data, QStringLiteral("holder0")).section(QLatin1Char(' '), 0, 0), QbpUserName(asker));
    }

    // The window's box names the holder, as k7load's message does.
    void windowsBoxNamesTheHolder()
    {
        ClearStoredSettings();
        const QString name = UniqueServerName(QStringLiteral("sharing-window"));
        TServerThread server(name, {4242, 4243});
        QVERIFY(server.Listening());
        TRawClient holder;
        QVERIFY(holder.Open(name));
        QVERIFY(holder.Hello());
        const auto opened = holder.Call(TQbpOperation::OpenChannel, QByteArray(1, '\0'));
        QVERIFY(opened && opened->Value == QbpTrue);
        const auto state = holder.Call(TQbpOperation::LineState);
        QVERIFY(state);
        const QString since = HeldSince(StateValue(state->Data, QStringLiteral("holder0")));
        {
            TK7MemLoaderFm window;
            Find<TQBP_AutoServ>(window, "QBP")->ServerName = name;
            Find<TQBP_AutoServ>(window, "QBP")->ConnectKind = ckRunningInstance;
            TModalAnswerer answerer;
            answerer.Expect(QStringLiteral("&Abbrechen"));
            Find<QToolButton>(window, "ResetBtn")->click();
            QTRY_COMPARE_WITH_TIMEOUT(answerer.Seen.size(), 1, WaitMs);
            QCOMPARE(answerer.Seen.first().Text, QStringLiteral("Der QBP-Kanal 0 ist belegt: 4242 seit %1.").arg(since));
            Find<TQBP_AutoServ>(window, "QBP")->Disconnect();
        }
        server.quit();
        QVERIFY(server.wait(WaitMs));
    }

    // A running server with its channel held, and a telephone only kept.
    void listShowsRunningAndKeptTelephones()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), dir.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        const auto run = [&](const QStringList& arguments) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(BinFile(QStringLiteral("qbp-server")), arguments);
            process.waitForFinished(WaitMs);
            return QString::fromLocal8Bit(process.readAllStandardOutput());
        };
        QCOMPARE(run({QStringLiteral("--list")}), QStringLiteral("Keine Telefone auf diesem Rechner.\n"));

        // A server that ends at once keeps its fresh telephone.
        QProcess kept;
        kept.setProcessEnvironment(environment);
        kept.start(BinFile(QStringLiteral("qbp-server")), {QStringLiteral("--name"), QStringLiteral("bench-b"),
                                                            QStringLiteral("--fresh"), QStringLiteral("--auto-exit")});
        QVERIFY(kept.waitForStarted(WaitMs));
        const QString keptFile = dir.filePath(QStringLiteral("qbp-server/bench-b.k7telefon"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(keptFile), WaitMs);
        kept.terminate();
        QVERIFY(kept.waitForFinished(WaitMs));

        QProcess running;
        running.setProcessEnvironment(environment);
        running.start(BinFile(QStringLiteral("qbp-server")), {QStringLiteral("--name"), QStringLiteral("bench-a")});
        QVERIFY(running.waitForStarted(WaitMs));
        const QString socket = QStringLiteral("%1/qbp-%2/bench-a.socket").arg(dir.path()).arg(::getuid());
        TQBP_AutoServ holder;
        TServerAddress address;
        address.Kind = TServerAddress::SocketPath;
        address.Path = socket;
        holder.SetAddress(address);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), WaitMs);
        QVERIFY(OpenedChannel(holder, 0));
        holder.SendBlock(QByteArray::fromHex("f0000810"));
        const QString since = HeldSince(StateValue(holder.LineState().toUtf8(), QStringLiteral("holder0")));

        // The holder's client says who runs it where, as k7load and the window do.
        QCOMPARE(run({QStringLiteral("--list")}),
                 QStringLiteral("bench-a: Server läuft, kein Programm gestartet, Kanal 0 belegt von %1 seit %2 (laut "
                                "Client: Rechner %3, Programm tst_Sharing)\n"
                                "bench-b: Server läuft nicht, Telefon gespeichert, kein Programm gestartet\n")
                     .arg(QbpUserName(::getuid()), since, QSysInfo::machineHostName()));
        holder.Disconnect();
        running.terminate();
        QVERIFY(running.waitForFinished(WaitMs));
    }

    // Two real users on one telephone: the server and one k7load run as a
    // user of no name (setpriv, so no account is made), root uploads on a
    // slow line; the other's k7load is told that root holds channel 0 and
    // ends with 6.
    void secondUserIsToldWhoHoldsTheTelephone()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::getuid() != 0 || setpriv.isEmpty())
            QSKIP("acting as a second user needs root and setpriv; the naming is tested through the peer seam above");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        const QStringList other{QStringLiteral("--reuid=54321"), QStringLiteral("--regid=54321"), QStringLiteral("--clear-groups")};
        const QString socket = dir.filePath(QStringLiteral("k7.socket"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        environment.insert(QStringLiteral("TMPDIR"), dir.path());
        environment.insert(QStringLiteral("HOME"), dir.path());

        QProcess server;
        server.setProcessEnvironment(environment);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(setpriv, other + QStringList{BinFile(QStringLiteral("qbp-server")), QStringLiteral("--name"), socket,
                                                  QStringLiteral("--baud"), QStringLiteral("9600")});
        QVERIFY(server.waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), WaitMs);

        const QString file = WriteTestFile(dir.path(), QStringLiteral("program.sk7"), ProgramImage(30719));
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        const QString address = QStringLiteral("unix:") + socket;
        QProcess rootLoad;
        rootLoad.start(BinFile(QStringLiteral("k7load")), {file, QStringLiteral("--server"), address});
        TQBP_AutoServ inspector;
        TServerAddress where;
        where.Kind = TServerAddress::SocketPath;
        where.Path = socket;
        inspector.SetAddress(where);
        QTRY_VERIFY_WITH_TIMEOUT(StateValue(inspector.LineState().toUtf8(), QStringLiteral("holder0")).startsWith(QStringLiteral("root ")),
                                 WaitMs);

        QProcess otherLoad;
        otherLoad.setProcessEnvironment(environment);
        otherLoad.start(setpriv, other + QStringList{BinFile(QStringLiteral("k7load")), file, QStringLiteral("--server"), address});
        QVERIFY(otherLoad.waitForFinished(WaitMs));
        const QString err = QString::fromLocal8Bit(otherLoad.readAllStandardError());
        QCOMPARE(otherLoad.exitCode(), 6);
        QVERIFY2(err.contains(QStringLiteral("k7load: Der QBP-Kanal 0 ist belegt: root seit ")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral(" (laut Client: Rechner %1, Programm k7load).").arg(QSysInfo::machineHostName())),
                 qPrintable(err));

        inspector.Disconnect();
        rootLoad.kill();
        rootLoad.waitForFinished(WaitMs);
        server.terminate();
        QVERIFY(server.waitForFinished(WaitMs));
    }
};

QTEST_MAIN(TestSharing)
#include "tst_Sharing.moc"
