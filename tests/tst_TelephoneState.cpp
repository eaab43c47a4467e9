// The simulated telephone stays on the bench: its state taken in and refused
// by rule, kept in its file by servers that come and go (k7load against the
// real qbp-server), refused files moved aside, --fresh, and the server's
// dialog following the telephone and refusing what it cannot apply.

#include "QbpRawClient.h"
#include "ServerLink.h"
#include "TestSupport.h"

#include "link/QBP_Server_TLB.h"
#include "server/ConnectDialog.h"
#include "server/K7Telephone.h"
#include "server/QbpServer.h"
#include "server/TelephoneStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <memory>

namespace {

constexpr int WaitMs = 60000;

QString BinFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

const QString ServerPrefix = QStringLiteral("tst-state");

// Where a server of that name keeps its telephone, as the protocol notes
// give it: names of letters, digits and '-' stand as they are.
QString KeptStatePath(const QString& name)
{
    return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("qbp-server/%1.k7telefon").arg(name));
}

// A kept state whose line settings are the text given, its checksum right.
QByteArray StateWithSettings(const QByteArray& settings)
{
    const QByteArray good = TK7Telephone().SaveState();
    const qsizetype lengthAt = 15 + 2 + 9;
    const qsizetype length = qFromBigEndian<std::uint16_t>(good.constData() + lengthAt);
    QByteArray bytes = good.left(lengthAt);
    bytes.append(char(settings.size() >> 8)).append(char(settings.size())).append(settings);
    bytes.append(good.mid(lengthAt + 2 + length, TK7Telephone::RamSize));
    return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

void WriteKeptState(const QString& name, const QByteArray& bytes)
{
    const QString path = KeptStatePath(name);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    WriteTestFile(QFileInfo(path).absolutePath(), QFileInfo(path).fileName(), bytes);
}

// The files that were moved aside from the kept state's place.
QStringList MovedAside(const QString& name)
{
    const QFileInfo kept(KeptStatePath(name));
    QStringList paths;
    for (const QFileInfo& file : QDir(kept.absolutePath()).entryInfoList({kept.fileName() + QStringLiteral(".defekt-*")}))
        paths << file.absoluteFilePath();
    return paths;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Value(const QString& state, const QString& key)
{
    for (const QString& line : state.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return QString();
}

// An upload block: 0x12, memory type 1, the address, the data.
QByteArray UploadBlock(int address, const QByteArray& data)
{
    QByteArray block("\x12\x01", 2);
    block.append(char(address >> 16)).append(char(address >> 8)).append(char(address));
    return block + data;
}

// A telephone that has been used: a program loaded and started, the radio
// set, the transmitter on, then switched off.
TK7Telephone UsedTelephone()
{
    TK7Telephone telephone;
    telephone.Handle(0, QByteArray(1, '\x01'));
    telephone.Handle(0, UploadBlock(0x0800, ProgramImage(200)));
    telephone.Handle(0, UploadBlock(0x7F00, QByteArray(250, '\xA5')));
    telephone.Handle(0, QByteArray("\xF0\x00\x08\x10", 4));
    telephone.Handle(3, QByteArray("\x11\x07", 2));
    telephone.Handle(3, QByteArray("\x04\x34\x12", 3));
    telephone.Handle(3, QByteArray(1, '\x0D'));
    telephone.Handle(0, QByteArray(1, '\xFE'));
    return telephone;
}

TConnectDialog* OpenDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<TConnectDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The server's dialog, asked for by a client of its own; null when it does not open.
TConnectDialog* DialogOf(TRawClient& client, const QString& serverName)
{
    if (!client.Open(serverName) || !client.Hello() || !client.Call(TQbpOperation::ShowConnectDialog))
        return nullptr;
    return OpenDialog();
}

} // namespace

class TestTelephoneState : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;

    struct TRun {
        int ExitCode = -1;
        QString Err;
    };

    TRun K7Load(const QString& name, const QStringList& arguments)
    {
        QProcess process;
        process.start(BinFile(QStringLiteral("k7load")), arguments + QStringList{QStringLiteral("--server"), name});
        TRun run;
        if (process.waitForFinished(WaitMs) && process.exitStatus() == QProcess::NormalExit)
            run.ExitCode = process.exitCode();
        run.Err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // A link that starts a server of the name when none runs.
    static std::unique_ptr<TQBP_AutoServ> Inspector(const QString& name)
    {
        auto link = std::make_unique<TQBP_AutoServ>();
        link->ServerName = name;
        link->ServerProgram = BinFile(QStringLiteral("qbp-server"));
        return link;
    }

    QByteArray Ram(TQBP_AutoServ& link)
    {
        const QString path = Dir.filePath(QStringLiteral("ram.bin"));
        link.SaveRam(path);
        return FileBytes(path);
    }

    // qbp-server of the name as a child of the test, its standard error kept.
    static std::unique_ptr<QProcess> StartServer(const QString& name, const QStringList& options = {})
    {
        auto server = std::make_unique<QProcess>();
        server->start(BinFile(QStringLiteral("qbp-server")), QStringList{QStringLiteral("--name"), name} + options);
        if (!QTest::qWaitFor([&] { return ServerAnswers(name) || server->state() == QProcess::NotRunning; }, WaitMs)
            || server->state() != QProcess::Running)
            qWarning("qbp-server did not come up: %s", server->readAllStandardError().constData());
        return server;
    }

    // Ends it as SIGTERM does, which writes the telephone's last state.
    static void StopServer(QProcess& server)
    {
        server.terminate();
        QVERIFY(server.waitForFinished(WaitMs));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"), "CTest gives each test a data folder of its own");
    }

    void stateRoundTrip()
    {
        const TK7Telephone used = UsedTelephone();
        TK7Telephone restored;
        QString error;
        QVERIFY2(restored.RestoreState(used.SaveState(), &error), qPrintable(error));
        QCOMPARE(restored.Ram(), used.Ram());
        QCOMPARE(restored.Describe(), used.Describe());
        // What was restored is what a fresh telephone is not.
        QCOMPARE(Value(restored.Describe(), QStringLiteral("power")), QStringLiteral("0"));
        QCOMPARE(Value(restored.Describe(), QStringLiteral("txpower")), QStringLiteral("7"));
        QCOMPARE(Value(restored.Describe(), QStringLiteral("divider")), QStringLiteral("4660"));
        QCOMPARE(Value(restored.Describe(), QStringLiteral("transmitter")), QStringLiteral("1"));

        restored.ResetState();
        QCOMPARE(restored.Describe(), TK7Telephone().Describe());
        QCOMPARE(restored.Ram(), TK7Telephone().Ram());
    }

    void refusedStates_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray good = UsedTelephone().SaveState();
        const QString incomplete = QStringLiteral("Die Datei ist unvollständig");
        const QString foreign = QStringLiteral("Die Datei hat ein fremdes Format");
        QTest::newRow("cut in half") << good.left(good.size() / 2) << incomplete;
        QTest::newRow("cut after the mark") << good.left(15) << incomplete;
        QTest::newRow("the last byte missing") << good.chopped(1) << incomplete;
        QTest::newRow("one byte more") << good + 'x' << QStringLiteral("Die Datei ist zu lang");
        QTest::newRow("empty") << QByteArray() << foreign;
        QTest::newRow("another format") << QByteArray("[Telefon]\npower=1\nram=00 00 00\n") << foreign;
        QByteArray later = good;
        qToBigEndian<std::uint16_t>(3, later.data() + 15);
        QTest::newRow("a later version")
            << later << QStringLiteral("Die Datei hat die Version 3, dieser Server kennt nur die Versionen 1 bis 2");
        QTest::newRow("settings that do not fit")
            << StateWithSettings("type=455\nbaud=99999999999\n") << QStringLiteral("Die Datei enthält unmögliche Werte");
        QTest::newRow("power among the line's settings")
            << StateWithSettings("power=0\n") << QStringLiteral("Die Datei enthält unmögliche Werte");
        QByteArray flipped = good;
        flipped[0x4000] = char(flipped[0x4000] ^ 0x01);
        QTest::newRow("one bit of RAM flipped") << flipped << QStringLiteral("Die Prüfsumme der Datei stimmt nicht");
    }
    void refusedStates()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        TK7Telephone telephone;
        telephone.Handle(0, UploadBlock(0x0900, QByteArray(10, '\x55')));
        const QByteArray before = telephone.SaveState();
        QString reason;
        QVERIFY(!telephone.RestoreState(bytes, &reason));
        QCOMPARE(reason, error);
        QCOMPARE(telephone.SaveState(), before);
    }

    // The file of a server name: any name gives one file name of its own.
    void statePathOfAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("the default") << "qbp-server" << "qbp-server.k7telefon";
        QTest::newRow("letters, digits, - . _ ~") << "Bank_2.test~x" << "Bank_2.test~x.k7telefon";
        QTest::newRow("a socket's path") << "/tmp/mein platz/k7" << "%2Ftmp%2Fmein%20platz%2Fk7.k7telefon";
        QTest::newRow("an umlaut, as UTF-8") << "Prüfstand" << "Pr%C3%BCfstand.k7telefon";
        QTest::newRow("dots only") << ".." << "...k7telefon";
        const QString longName(300, QLatin1Char('a'));
        QTest::newRow("too long: its SHA-1")
            << longName
            << QString::fromLatin1(QCryptographicHash::hash(longName.toUtf8(), QCryptographicHash::Sha1).toHex())
                   + QStringLiteral(".k7telefon");
    }
    void statePathOfAName()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QFileInfo path(TelephoneStatePath(name));
        QCOMPARE(path.fileName(), file);
        // The application's own data folder: qbp-server's is qbp-server/.
        QCOMPARE(path.absolutePath(), QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QCoreApplication::applicationName()));
    }

    // k7load uploads, the server it started ends by itself, and the next
    // k7load, through a new server, finds the program there to start.
    void telephoneOutlivesItsServer()
    {
        const QString name = UniqueServerName(ServerPrefix);
        const QByteArray image = ProgramImage(3000);
        const QString program = WriteTestFile(Dir.path(), QStringLiteral("program.sk7"), image);
        TRun run = K7Load(name, {program});
        QCOMPARE(run.ExitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QbpSocketName(name)), WaitMs);

        run = K7Load(name, {QStringLiteral("--run")});
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        QVERIFY2(run.Err.contains(QStringLiteral("Programm wurde gestartet.")), qPrintable(run.Err));
        auto link = Inspector(name);
        const QByteArray ram = Ram(*link);
        QCOMPARE(ram.mid(0x0800, image.size()), image);
        QCOMPARE(ram.left(0x0800), QByteArray(0x0800, '\0'));
        QCOMPARE(ram.mid(0x0800 + image.size()), QByteArray(0x8000 - 0x0800 - image.size(), '\0'));
        QCOMPARE(Value(link->LineState(), QStringLiteral("running")), QStringLiteral("1"));
        link.reset();

        // Switched off, it stays off for the next server.
        QCOMPARE(K7Load(name, {QStringLiteral("--off")}).ExitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QbpSocketName(name)), WaitMs);
        link = Inspector(name);
        const QString state = link->LineState();
        QCOMPARE(Value(state, QStringLiteral("power")), QStringLiteral("0"));
        QCOMPARE(Value(state, QStringLiteral("running")), QStringLiteral("0"));
        QCOMPARE(Ram(*link).mid(0x0800, image.size()), image);
    }

    // A file of the first version kept no line settings: its telephone is
    // taken, with the settings of a new server.
    void firstVersionIsTaken()
    {
        const TK7Telephone used = UsedTelephone();
        const QByteArray now = used.SaveState();
        // Version 1: the fields up to the transmitter, then the RAM.
        QByteArray first = now.left(15) + QByteArray::fromHex("0001") + now.mid(17, 9) + used.Ram();
        first += QCryptographicHash::hash(first, QCryptographicHash::Sha256);
        TK7Telephone telephone;
        telephone.Configure(QStringLiteral("baud=9600"), nullptr);
        QString error;
        QVERIFY2(telephone.RestoreState(first, &error), qPrintable(error));
        QCOMPARE(telephone.Describe(), used.Describe());
        QCOMPARE(telephone.Ram(), used.Ram());
    }

    // The line's settings stay with the server's name as the telephone does:
    // set by Configure or given on the command line, the next server of the
    // name has them; its own command line goes over them, --fresh starts
    // without them. qbp-server --list shows those that differ from a new
    // server's.
    void lineSettingsOutliveTheServer_data()
    {
        QTest::addColumn<QStringList>("firstOptions");
        QTest::addColumn<QString>("configure");
        QTest::addColumn<QStringList>("nextOptions");
        QTest::addColumn<QString>("expected"); // LineState's setting lines, type to shortid
        QTest::newRow("set through Configure")
            << QStringList() << "type=456 baud=9600 delay=5 timeout=700 refuse=3 drop=4 shortid=1" << QStringList()
            << "type=456 baud=9600 delay=5 timeout=700 refuse=3 drop=4 shortid=1";
        QTest::newRow("given on the command line")
            << QStringList{QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--delay"), QStringLiteral("5")}
            << "" << QStringList() << "type=455 baud=9600 delay=5 timeout=1000 refuse=0 drop=0 shortid=0";
        QTest::newRow("the next command line goes over them")
            << QStringList() << "baud=9600 delay=5" << QStringList{QStringLiteral("--baud"), QStringLiteral("19200")}
            << "type=455 baud=19200 delay=5 timeout=1000 refuse=0 drop=0 shortid=0";
        QTest::newRow("--fresh") << QStringList() << "baud=9600 delay=5" << QStringList{QStringLiteral("--fresh")}
                                 << "type=455 baud=0 delay=0 timeout=1000 refuse=0 drop=0 shortid=0";
    }
    void lineSettingsOutliveTheServer()
    {
        QFETCH(QStringList, firstOptions);
        QFETCH(QString, configure);
        QFETCH(QStringList, nextOptions);
        QFETCH(QString, expected);
        const QString name = UniqueServerName(ServerPrefix);
        auto first = StartServer(name, firstOptions);
        auto link = Inspector(name);
        if (!configure.isEmpty())
            link->Configure(configure);
        const QString kept = QStringList(link->LineState().split(QLatin1Char('\n')).mid(0, 7)).join(QLatin1Char(' '));
        link.reset();
        StopServer(*first);

        QProcess list;
        list.start(BinFile(QStringLiteral("qbp-server")), {QStringLiteral("--list")});
        QVERIFY(list.waitForFinished(WaitMs));
        QStringList changed;
        for (const QString& pair : kept.split(QLatin1Char(' ')))
            if (!QStringLiteral("type=455 baud=0 delay=0 timeout=1000 refuse=0 drop=0 shortid=0").split(QLatin1Char(' ')).contains(pair))
                changed << pair;
        const QString listed = QStringLiteral("%1: Server läuft nicht, Telefon gespeichert, kein Programm gestartet, Leitung %2\n")
                                   .arg(name, changed.join(QLatin1Char(' ')));
        QVERIFY2(QString::fromLocal8Bit(list.readAllStandardOutput()).contains(listed), qPrintable(listed));

        auto next = StartServer(name, nextOptions);
        link = Inspector(name);
        QCOMPARE(QStringList(link->LineState().split(QLatin1Char('\n')).mid(0, 7)).join(QLatin1Char(' ')), expected);
        link.reset();
        StopServer(*next);
    }

    // As a new user tries it: k7load sets the line, the server it started
    // ends, and the next k7load finds the line as it was set.
    void k7loadsSettingsOutliveItsServer()
    {
        const QString name = UniqueServerName(ServerPrefix);
        QCOMPARE(K7Load(name, {QStringLiteral("--set"), QStringLiteral("baud=9600")}).ExitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QbpSocketName(name)), WaitMs);
        const TRun run = K7Load(name, {QStringLiteral("--set")});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY2(run.Err.contains(QStringLiteral("Das simulierte K7-Telefon ist eingestellt: type=455 baud=9600 delay=0 "
                                                 "timeout=1000 refuse=0 drop=0 shortid=0 power=1")),
                 qPrintable(run.Err));
    }

    void keptOrFresh_data()
    {
        QTest::addColumn<bool>("fresh");
        QTest::newRow("kept") << false;
        QTest::newRow("--fresh") << true;
    }
    void keptOrFresh()
    {
        QFETCH(bool, fresh);
        const QString name = UniqueServerName(ServerPrefix);
        const TK7Telephone used = UsedTelephone();
        WriteKeptState(name, used.SaveState());
        auto server = StartServer(name, fresh ? QStringList{QStringLiteral("--fresh")} : QStringList());
        auto link = Inspector(name);
        const TK7Telephone& expected = fresh ? TK7Telephone() : used;
        QCOMPARE(Ram(*link), expected.Ram());
        QCOMPARE(Value(link->LineState(), QStringLiteral("power")), fresh ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(Value(link->LineState(), QStringLiteral("divider")), fresh ? QStringLiteral("-1") : QStringLiteral("4660"));
        link.reset();
        StopServer(*server);
        QVERIFY(!server->readAllStandardError().contains("qbp-server:"));
        // A fresh start is kept as such.
        QCOMPARE(FileBytes(KeptStatePath(name)), expected.SaveState());
        QVERIFY(MovedAside(name).isEmpty());
    }

    void refusedFileMovedAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = UsedTelephone().SaveState();
        QTest::newRow("cut in half") << good.left(good.size() / 2) << QStringLiteral("Die Datei ist unvollständig");
        QTest::newRow("another format") << QByteArray("K7 RAM\n") + QByteArray(0x8000, '\x11')
                                        << QStringLiteral("Die Datei hat ein fremdes Format");
    }
    void refusedFileMovedAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString name = UniqueServerName(ServerPrefix);
        WriteKeptState(name, bytes);
        auto server = StartServer(name);
        auto link = Inspector(name);
        QCOMPARE(Ram(*link), TK7Telephone().Ram());
        QCOMPARE(Value(link->LineState(), QStringLiteral("power")), QStringLiteral("1"));
        const QStringList aside = MovedAside(name);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(FileBytes(aside[0]), bytes);
        const QString expected = QStringLiteral("qbp-server: Der gespeicherte Zustand des K7-Telefons \"%1\" wurde nicht "
                                                "übernommen: %2. Die Datei liegt jetzt unter \"%3\"; das Telefon "
                                                "beginnt frisch.\n")
                                     .arg(KeptStatePath(name), reason, aside[0]);
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += server->readAllStandardError()).endsWith('\n'), WaitMs);
        QCOMPARE(QString::fromLocal8Bit(said), expected);
        link.reset();
        StopServer(*server);
        // The next server takes the state the fresh telephone left.
        QCOMPARE(FileBytes(KeptStatePath(name)), TK7Telephone().SaveState());
    }

    // The server in this process, so that its dialog can be looked at: the
    // refused file is told there, and "Telefon zurücksetzen" makes the
    // telephone as new and is kept so.
    void dialogTellsOfTheFileAndResets()
    {
        const QString path = Dir.filePath(QStringLiteral("dialog.k7telefon"));
        WriteTestFile(Dir.path(), QStringLiteral("dialog.k7telefon"), "nonsense");
        TK7Telephone telephone;
        TTelephoneStore store(telephone, path);
        store.Load();
        TQbpServer server(telephone, false);
        server.SetTelephoneStore(&store);
        const QString name = UniqueServerName(ServerPrefix);
        QString error;
        QVERIFY2(server.Listen(name, &error), qPrintable(error));
        QVERIFY(telephone.RestoreState(UsedTelephone().SaveState(), &error));

        TRawClient client;
        TConnectDialog* dialog = DialogOf(client, name);
        QVERIFY(dialog);
        QVERIFY(dialog->StateNote->isVisible());
        QVERIFY2(dialog->StateNote->text().contains(QStringLiteral("wurde nicht übernommen: Die Datei hat ein fremdes Format.")),
                 qPrintable(dialog->StateNote->text()));
        QVERIFY(!dialog->PowerBox->isChecked());

        TModalAnswerer answerer;
        answerer.Expect(QStringLiteral("&Ja"));
        dialog->ResetPhoneBtn->click();
        QVERIFY(answerer.AllAnswered());
        QCOMPARE(telephone.Describe(), TK7Telephone().Describe());
        QCOMPARE(telephone.Ram(), TK7Telephone().Ram());
        QVERIFY(dialog->PowerBox->isChecked());
        store.Flush();
        QCOMPARE(FileBytes(path), TK7Telephone().SaveState());
        dialog->close();
    }

    // While the dialog is open, a command switches the telephone off and
    // Configure changes its settings: the fields the user has not touched
    // show that, and OK applies only what the user changed.
    void dialogFollowsTheTelephone()
    {
        TK7Telephone telephone;
        TQbpServer server(telephone, false);
        const QString name = UniqueServerName(ServerPrefix);
        QString error;
        QVERIFY2(server.Listen(name, &error), qPrintable(error));
        TRawClient client;
        TConnectDialog* dialog = DialogOf(client, name);
        QVERIFY(dialog);
        QVERIFY(dialog->PowerBox->isChecked());
        dialog->DropReplyBox->setValue(9);
        dialog->BaudBox->setCurrentText(QStringLiteral("19200"));

        QVERIFY(client.Call(TQbpOperation::OpenChannel, QByteArray(1, '\0')));
        QVERIFY(client.Call(TQbpOperation::SendCommand, QByteArray(1, '\xFE')));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->PowerBox->isChecked(), WaitMs);
        const auto configured = client.Call(TQbpOperation::Configure, "delay=40 baud=38400");
        QVERIFY(configured && !configured->Failed);
        QCOMPARE(dialog->ReplyDelayBox->value(), 40);
        QCOMPARE(dialog->BaudBox->currentText(), QStringLiteral("19200"));
        // Asked again while open, it keeps what the user typed.
        QVERIFY(client.Call(TQbpOperation::ShowConnectDialog));
        QCOMPARE(dialog->DropReplyBox->value(), 9);

        dialog->findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
        QVERIFY(!dialog->isVisible());
        QVERIFY(!telephone.PoweredOn());
        QCOMPARE(telephone.Settings.ReplyDelayMs, 40);
        QCOMPARE(telephone.Settings.Baud, 19200);
        QCOMPARE(telephone.Settings.DropReplyToBlock, 9);
    }

    void dialogRefusesWhatItCannotApply_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("\"%1\" ist keine gültige Eingabe für \"%2\" (erlaubt: %3). "
                                               "Es wurde nichts übernommen.");
        const QString type = QStringLiteral("Gerätetyp (Seriennummer)");
        const QString baud = QStringLiteral("Übertragungsrate (Baud)");
        QTest::newRow("device type too short") << "DeviceTypeEdit" << "45" << refused.arg("45", type, "drei Zeichen");
        QTest::newRow("line speed too high")
            << "BaudBox" << "99999999" << refused.arg("99999999", baud, "0 bis 10000000");
        QTest::newRow("line speed emptied") << "BaudBox" << "" << refused.arg("", baud, "0 bis 10000000");
        QTest::newRow("reply delay emptied")
            << "ReplyDelayBox" << "" << refused.arg("", "Antwortverzögerung", "0 bis 600000 ms");
    }
    void dialogRefusesWhatItCannotApply()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        TK7Telephone telephone;
        TConnectDialog dialog(telephone);
        dialog.show();
        // A valid change beside the bad one: applied with it or not at all.
        dialog.ReplyTimeoutBox->setValue(300);
        auto* widget = dialog.findChild<QWidget*>(field);
        QVERIFY(widget);
        // The field's own line edit, or the one inside the box.
        auto* edit = qobject_cast<QLineEdit*>(widget);
        if (!edit)
            edit = widget->findChild<QLineEdit*>();
        QVERIFY(edit);
        edit->setText(text);
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("OkBtn"));
        ok->click();
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.InputError->isVisible());
        QCOMPARE(dialog.InputError->text(), message);
        QCOMPARE(telephone.Settings, TLineSettings());

        // Put right, it goes through.
        dialog.LoadFromTelephone();
        QVERIFY(!dialog.InputError->isVisible());
        dialog.ReplyTimeoutBox->setValue(300);
        ok->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(telephone.Settings.ReplyTimeoutMs, 300);
    }
};

QTEST_MAIN(TestTelephoneState)
#include "tst_TelephoneState.moc"
