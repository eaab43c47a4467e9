// The simulated K7 telephone, its settings and the server's connection
// dialog, tested inside the test program.

#include "TestSupport.h"

#include "server/ConnectDialog.h"
#include "server/K7Telephone.h"
#include "server/LineSettings.h"
#include "server/ServerArguments.h"
#include "server/Transcript.h"
#include "phone/TranscriptView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Builds an upload request: the command byte, the memory type, the address as three bytes with the
// highest first, then the data. 0x010800 becomes 01 08 00, as char() keeps the low eight bits of
// each shift. The header takes five bytes, which the size limits tested below include.
QByteArray UploadBlock(int address, const QByteArray& data, std::uint8_t type = 1)
{
    QByteArray block;
    block.append(char(0x12));
    block.append(char(type));
    block.append(char(address >> 16));
    block.append(char(address >> 8));
    block.append(char(address));
    return block + data;
}

// Turns the kind into text, so that the data rows can hold plain strings and a failed comparison
// prints a readable name. The switch has no default, which lets a compiler warn when a kind is
// added; the empty string after it matches no row.
QString KindName(TTelephoneAnswer::TKind kind)
{
    switch (kind) {
    case TTelephoneAnswer::Reply: return QStringLiteral("Reply");
    case TTelephoneAnswer::Silent: return QStringLiteral("Silent");
    case TTelephoneAnswer::NoReplyExpected: return QStringLiteral("NoReplyExpected");
    }
    return {};
}

} // namespace

// Drives the telephone by direct calls, without a socket or a server process: Handle takes a
// request on a channel, Configure takes settings as text, and Describe gives the state as lines of
// key=value. The dialog tests put a TConnectDialog on such a telephone and check both sides. Tests
// that need a telephone build their own, so blocks, faults and power states do not carry over. For
// a function with a _data partner, Qt Test runs the body once per row.
class TestServerTelephone : public QObject {
    Q_OBJECT
private slots:
    // The socket's name reaches the server's own parser whole, also where
    // Qt's X11 platform would take "--name NAME" for itself.
    void nameOptionSurvivesQt_data()
    {
        QTest::addColumn<QByteArrayList>("given");
        QTest::addColumn<QByteArrayList>("seen");
        const QByteArray program = "qbp-server";
        QTest::newRow("--name NAME") << QByteArrayList{program, "--name", "tst-1", "--auto-exit"}
                                     << QByteArrayList{program, "--name=tst-1", "--auto-exit"};
        // The form with one dash is rewritten to the joined form with two, just like "--name
        // NAME".
        QTest::newRow("-name NAME") << QByteArrayList{program, "-name", "tst-1"} << QByteArrayList{program, "--name=tst-1"};
        QTest::newRow("already joined") << QByteArrayList{program, "--name=a b"} << QByteArrayList{program, "--name=a b"};
        QTest::newRow("name with spaces") << QByteArrayList{program, "--name", "a b"} << QByteArrayList{program, "--name=a b"};
        // With nothing after it, the option has no value to join and stays as it was given.
        QTest::newRow("no value left") << QByteArrayList{program, "--auto-exit", "--name"}
                                       << QByteArrayList{program, "--auto-exit", "--name"};
        // The first argument is the program's own name and is never taken for an option, even when
        // it is spelled like one.
        QTest::newRow("program called --name") << QByteArrayList{"--name", "x"} << QByteArrayList{"--name", "x"};
        QTest::newRow("other options pass") << QByteArrayList{program, "--baud", "9600", "--delay", "5"}
                                            << QByteArrayList{program, "--baud", "9600", "--delay", "5"};
    }
    void nameOptionSurvivesQt()
    {
        QFETCH(QByteArrayList, given);
        QFETCH(QByteArrayList, seen);
        // The pointers lead into the byte arrays of "given", which must outlive argv. There is no
        // closing null pointer, so the count passed along marks the end.
        std::vector<const char*> argv;
        for (const QByteArray& argument : given)
            argv.push_back(argument.constData());
        QCOMPARE(JoinNameOption(int(argv.size()), argv.data()), seen);
    }

    void answers_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reply");
        const QString reply = QStringLiteral("Reply");
        // The reply is the acknowledgement 06 followed by the text. The escape \x06 ends before
        // the K because K is no hexadecimal digit; a text starting with A to F would be swallowed
        // into it.
        QTest::newRow("identification") << 0 << Hex("01") << reply << QByteArray("\x06K455-004711");
        QTest::newRow("identification with a byte too many") << 0 << Hex("0100") << reply << Hex("15");
        QTest::newRow("block at 0x0800") << 0 << UploadBlock(0x0800, "SK7PRG") << reply << Hex("06");
        // The limit applies to the block's last byte: two bytes from 0x7FFE end at 0x7FFF and fit,
        // while two bytes from 0x7FFF would end at 0x8000 and are refused.
        QTest::newRow("block ending at 0x7FFF") << 0 << UploadBlock(0x7FFE, "ab") << reply << Hex("06");
        QTest::newRow("block past 0x7FFF") << 0 << UploadBlock(0x7FFF, "ab") << reply << Hex("15");
        QTest::newRow("block below 0x0800") << 0 << UploadBlock(0x07FF, "a") << reply << Hex("15");
        // The low 16 bits alone would be 0x0800, a good address, so this row fails if the highest
        // address byte is ignored.
        QTest::newRow("block above 64 KiB") << 0 << UploadBlock(0x010800, "a") << reply << Hex("15");
        QTest::newRow("block of memory type 2") << 0 << UploadBlock(0x0800, "a", 2) << reply << Hex("15");
        QTest::newRow("block without data") << 0 << UploadBlock(0x0800, {}) << reply << Hex("15");
        // The limit counts the whole request: 5 header bytes and 251 data bytes make 256, which is
        // accepted, and one data byte more makes 257, which is refused.
        QTest::newRow("block of 256 bytes") << 0 << UploadBlock(0x0800, QByteArray(251, 'x')) << reply << Hex("06");
        QTest::newRow("block of 257 bytes") << 0 << UploadBlock(0x0800, QByteArray(252, 'x')) << reply << Hex("15");
        // The telephone of this row has received no block. The same request is acknowledged in
        // blocksLandInRamAndProgramStarts, where a program was uploaded first.
        QTest::newRow("start without program") << 0 << Hex("F0000810") << reply << Hex("15");
        QTest::newRow("start block of another address") << 0 << Hex("F0000811") << reply << Hex("15");
        QTest::newRow("reset") << 0 << Hex("FF") << reply << Hex("06");
        QTest::newRow("unknown command") << 0 << Hex("42") << reply << Hex("15");
        // NoReplyExpected and Silent both carry no bytes but mean different things: after a
        // power-off no answer is due, whereas Silent leaves a request without the answer it should
        // have.
        QTest::newRow("power off") << 0 << Hex("FE") << QStringLiteral("NoReplyExpected") << QByteArray();
        QTest::newRow("empty request") << 0 << QByteArray() << QStringLiteral("Silent") << QByteArray();
        QTest::newRow("radio power") << 3 << Hex("11FF") << reply << Hex("06");
        QTest::newRow("radio power without value") << 3 << Hex("11") << reply << Hex("15");
        QTest::newRow("radio frequency") << 3 << Hex("045078") << reply << Hex("06");
        QTest::newRow("radio frequency, one byte short") << 3 << Hex("0450") << reply << Hex("15");
        QTest::newRow("transmitter on") << 3 << Hex("0D") << reply << Hex("06");
        QTest::newRow("transmitter off") << 3 << Hex("0E") << reply << Hex("06");
        // Commands belong to their channel: 01 identifies the telephone on channel 0, is refused
        // on channel 3, and finds nobody to answer it on channel 1.
        QTest::newRow("identification on channel 3") << 3 << Hex("01") << reply << Hex("15");
        QTest::newRow("nothing behind channel 1") << 1 << Hex("01") << QStringLiteral("Silent") << QByteArray();
    }
    void answers()
    {
        QFETCH(int, channel);
        QFETCH(QByteArray, request);
        QFETCH(QString, kind);
        QFETCH(QByteArray, reply);
        // A new telephone for every row, so no row depends on blocks or a power state left by
        // another.
        TK7Telephone telephone;
        const TTelephoneAnswer answer = telephone.Handle(std::uint8_t(channel), request);
        QCOMPARE(KindName(answer.Kind), kind);
        // Compared as spaced hexadecimal text, so that a failure prints readable bytes instead of
        // control characters.
        QCOMPARE(answer.Bytes.toHex(' '), reply.toHex(' '));
    }

    void blocksLandInRamAndProgramStarts()
    {
        TK7Telephone telephone;
        QCOMPARE(telephone.Handle(0, UploadBlock(0x0800, "SK7PRG")).Bytes, Hex("06"));
        // 97 bytes from 0x7F9E end at 0x7FFE, one short of the last address that may be written.
        QCOMPARE(telephone.Handle(0, UploadBlock(0x7F9E, QByteArray(97, '\x5A'))).Bytes, Hex("06"));
        QCOMPARE(telephone.Ram().mid(0x0800, 6), QByteArray("SK7PRG"));
        QCOMPARE(telephone.Ram().mid(0x7F9E, 97), QByteArray(97, '\x5A'));
        // The byte just below the first block is still zero, so the block did not spill over its
        // lower edge.
        QCOMPARE(telephone.Ram().at(0x07FF), '\0');
        // This start is acknowledged only because the block at 0x0800 went in before it; the order
        // of the calls matters.
        QCOMPARE(telephone.Handle(0, Hex("F0000810")).Bytes, Hex("06"));
        // The line end in the searched text makes the match cover the whole value, not just its
        // first digit.
        QVERIFY(telephone.Describe().contains(QStringLiteral("running=1\n")));
        telephone.Handle(0, Hex("FF"));
        QVERIFY(telephone.Describe().contains(QStringLiteral("running=0\n")));
    }

    void blockFaultsCountFromIdentification_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("answers"); // per block: A acknowledged, N refused, - silent
        QTest::addColumn<QString>("written"); // per block: whether its byte is in RAM
        QTest::newRow("no fault") << QString() << "AAAA" << "1111";
        QTest::newRow("refuse block 2") << "refuse=2" << "ANAA" << "1011";
        // A refused block and a dropped reply differ in RAM: with refuse=2 the second byte is
        // missing, while with drop=3 the third byte is stored and only its answer is left out.
        QTest::newRow("no reply to block 3") << "drop=3" << "AA-A" << "1111";
        QTest::newRow("refuse 1 and drop 4") << "refuse=1 drop=4" << "NAA-" << "0111";
    }
    void blockFaultsCountFromIdentification()
    {
        QFETCH(QString, settings);
        QFETCH(QString, answers);
        QFETCH(QString, written);
        TK7Telephone telephone;
        QString error;
        QVERIFY(telephone.Configure(settings, &error));
        // Twice: the identification starts the count anew.
        for (int round = 1; round <= 2; ++round) {
            // Starts the block count again at 1. Without that, the second round would count on
            // from 5 and "refuse=2" would no longer meet any block.
            telephone.Handle(0, Hex("01"));
            QString seen;
            for (int block = 0; block < answers.size(); ++block) {
                // Every block writes one byte to an address of its own, with a value that depends
                // on the round: block 0 writes 58 in round 1 and 68 in round 2. A byte left over
                // from the first round therefore cannot pass for one written in the second.
                const TTelephoneAnswer answer =
                    telephone.Handle(0, UploadBlock(0x0800 + block, QByteArray(1, char('0' + round * 10 + block))));
                // Silence is tested first, by the kind and not by the bytes. Any other answer that
                // is not exactly 06 counts as refused.
                seen += answer.Kind == TTelephoneAnswer::Silent ? QLatin1Char('-')
                      : answer.Bytes == Hex("06")             ? QLatin1Char('A')
                                                               : QLatin1Char('N');
            }
            QCOMPARE(seen, answers);
            // Checks both directions: an accepted byte must be in RAM, and a refused one must not
            // be.
            for (int block = 0; block < written.size(); ++block)
                QCOMPARE(telephone.Ram().at(0x0800 + block) == char('0' + round * 10 + block),
                         written.at(block) == QLatin1Char('1'));
        }
    }

    void identificationSettings_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("K7") << QString() << QByteArray("\x06K455-004711");
        QTest::newRow("other type") << "type=123" << QByteArray("\x06K123-004711");
        // The short reply stops after the first character of the type: 06, K and 4 for type 455,
        // and 06, K and 9 for type 999.
        QTest::newRow("short reply") << "shortid=1" << QByteArray("\x06K4");
        QTest::newRow("short reply of another type") << "shortid=1 type=999" << QByteArray("\x06K9");
    }
    void identificationSettings()
    {
        QFETCH(QString, settings);
        QFETCH(QByteArray, reply);
        TK7Telephone telephone;
        QString error;
        QVERIFY2(telephone.Configure(settings, &error), qPrintable(error));
        QCOMPARE(telephone.Handle(0, Hex("01")).Bytes, reply);
    }

    void silentWhileSwitchedOff()
    {
        TK7Telephone telephone;
        QCOMPARE(telephone.Handle(0, Hex("FE")).Kind, TTelephoneAnswer::NoReplyExpected);
        QVERIFY(!telephone.PoweredOn());
        // Not even a reset brings the telephone back: FF is met with silence like the
        // identification. Only the power setting below switches it on again.
        for (const QByteArray& request : {Hex("01"), Hex("FF")})
            QCOMPARE(telephone.Handle(0, request).Kind, TTelephoneAnswer::Silent);
        // A power-off awaits no answer, so it is not timed out either.
        QCOMPARE(telephone.Handle(0, Hex("FE")).Kind, TTelephoneAnswer::NoReplyExpected);
        QVERIFY(!telephone.PoweredOn());
        QCOMPARE(telephone.Handle(3, Hex("0D")).Kind, TTelephoneAnswer::Silent);
        QString error;
        QVERIFY(telephone.Configure(QStringLiteral("power=1"), &error));
        // The power is back at once, as the very next request is answered.
        QCOMPARE(telephone.Handle(0, Hex("FF")).Bytes, Hex("06"));
    }

    // However it is switched off, a started program stops, and it does not
    // run again when the power comes back.
    void switchedOffStopsTheProgram_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("power-off command") << "command";
        QTest::newRow("power=0") << "configure";
        QTest::newRow("the dialog's check box") << "dialog";
    }
    void switchedOffStopsTheProgram()
    {
        QFETCH(QString, how);
        TK7Telephone telephone;
        // The program has to be uploaded and started first; otherwise running=0 at the end would
        // prove nothing.
        QCOMPARE(telephone.Handle(0, UploadBlock(0x0800, "SK7PRG")).Bytes, Hex("06"));
        QCOMPARE(telephone.Handle(0, Hex("F0000810")).Bytes, Hex("06"));
        QVERIFY(telephone.Describe().contains(QStringLiteral("running=1\n")));
        QString error;
        if (how == QLatin1String("command")) {
            telephone.Handle(0, Hex("FE"));
        } else if (how == QLatin1String("configure")) {
            QVERIFY(telephone.Configure(QStringLiteral("power=0"), &error));
        } else {
            // The dialog takes over the telephone's settings when it is built, so the power box is
            // the only field changed here, and accept() hands the fields back to the telephone.
            TConnectDialog dialog(telephone);
            dialog.PowerBox->setChecked(false);
            dialog.accept();
        }
        QVERIFY(!telephone.PoweredOn());
        QVERIFY(telephone.Describe().contains(QStringLiteral("running=0\n")));
        QVERIFY(telephone.Configure(QStringLiteral("power=1"), &error));
        // Searching for both lines in one text checks two things at once: the power is on again,
        // and the program has not come back with it.
        QVERIFY(telephone.Describe().contains(QStringLiteral("power=1\nrunning=0\n")));
    }

    void configure_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("state");
        // The lines stand in the order in which Describe writes them. Describe goes on after
        // these, for example with the running line, so configure() compares only the start of its
        // text.
        const QString defaults = QStringLiteral("type=455\nbaud=0\ndelay=0\ntimeout=1000\nrefuse=0\ndrop=0\nshortid=0\npower=1\n");
        QTest::newRow("nothing") << QString() << true << defaults;
        // The pairs are separated by single spaces, a double space and a line break, and all of
        // these must work.
        QTest::newRow("all keys")
            << "type=ABC baud=115200\ndelay=5  timeout=300 refuse=7 drop=9 shortid=1 power=0" << true
            << "type=ABC\nbaud=115200\ndelay=5\ntimeout=300\nrefuse=7\ndrop=9\nshortid=1\npower=0\n";
        // "%5" looks like a placeholder to QString::arg. The type must come out of Describe
        // unchanged, and the 7 of the next value must not slip into its place.
        QTest::newRow("type with a percent sign") << "type=4%5 baud=7" << true
                                                  << QString(defaults).replace("type=455\nbaud=0\n", "type=4%5\nbaud=7\n");
        QTest::newRow("unknown key") << "baud=9600 speed=1" << false << defaults;
        QTest::newRow("type too long") << "type=4555" << false << defaults;
        QTest::newRow("type too short") << "type=45" << false << defaults;
        // Three characters long like a good type, but the euro sign has no place in Latin-1, so a
        // check of the length alone would let it through.
        QTest::newRow("type beyond Latin-1") << QStringLiteral("type=4\u20AC5") << false << defaults;
        QTest::newRow("negative baud") << "baud=-1" << false << defaults;
        QTest::newRow("time-out of zero") << "timeout=0" << false << defaults;
        QTest::newRow("no number") << "delay=kurz" << false << defaults;
        QTest::newRow("no equals sign") << "baud" << false << defaults;
        QTest::newRow("no key") << "=5" << false << defaults;
        QTest::newRow("power of 2") << "power=2" << false << defaults;
        QTest::newRow("shortid of 2") << "shortid=2" << false << defaults;
        // The text is applied whole or not at all: baud=9600 is good and comes first, yet the baud
        // stays 0 because the second pair is bad.
        QTest::newRow("good pair before a bad one") << "baud=9600 drop=x" << false << defaults;
        // Numbers are decimal digits and nothing else, within their bounds.
        QTest::newRow("plus sign") << "delay=+5" << false << defaults;
        QTest::newRow("hexadecimal") << "delay=0x10" << false << defaults;
        // This is a digit by Unicode's rules, but only 0 to 9 are accepted.
        QTest::newRow("digits beyond ASCII") << QStringLiteral("delay=٥") << false << defaults;
        // Leading zeros do not make the number octal, and Describe shows the plain value 7.
        QTest::newRow("leading zeros") << "delay=007" << true << QString(defaults).replace("delay=0\n", "delay=7\n");
        QTest::newRow("highest baud") << "baud=10000000" << true << QString(defaults).replace("baud=0\n", "baud=10000000\n");
        QTest::newRow("baud one past") << "baud=10000001" << false << defaults;
        QTest::newRow("longest time-out") << "timeout=600000" << true << QString(defaults).replace("timeout=1000\n", "timeout=600000\n");
        QTest::newRow("time-out one past") << "timeout=600001" << false << defaults;
        QTest::newRow("delay one past") << "delay=600001" << false << defaults;
        QTest::newRow("refuse one past") << "refuse=1000001" << false << defaults;
        // Thirty nines do not fit into a 64-bit integer. The value must be refused and not wrap
        // round to something within the bounds.
        QTest::newRow("drop of many digits") << "drop=" + QString(30, QLatin1Char('9')) << false << defaults;
    }
    void configure()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, state);
        TK7Telephone telephone;
        QString error;
        QCOMPARE(telephone.Configure(text, &error), ok);
        QVERIFY(telephone.Describe().startsWith(state));
        // An error text is set exactly when Configure returns false, so a caller may rely on
        // either.
        QCOMPARE(error.isEmpty(), ok);
        if (!ok)
            QVERIFY(error.startsWith(QStringLiteral("Ungültige Einstellung \"")));
    }

    // A pair too long to quote whole is quoted by its start, so that the
    // message stays short whatever was sent.
    void longPairIsQuotedByItsStart()
    {
        TK7Telephone telephone;
        QString error;
        QVERIFY(!telephone.Configure(QStringLiteral("baud=") + QString(60000, QLatin1Char('1')), &error));
        // The quoted start is "baud=" with 5 characters and 74 ones, 79 in all, and the ellipsis
        // makes it 80.
        QCOMPARE(error, QStringLiteral("Ungültige Einstellung \"baud=%1\u2026\"").arg(QString(74, QLatin1Char('1'))));
    }

    void lineTime_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<qint64>("nanoseconds");
        // A baud of 0 gives no time at all, so the calculation must not divide by it.
        QTest::newRow("no line time") << 0 << 256 << qint64(0);
        // A byte counts as ten bits on the line: 10 / 9600 s is 1,041,666.67 ns, cut down to whole
        // nanoseconds. A full block gives 2560 / 115200 s, which is 22,222,222 ns after the cut.
        QTest::newRow("one byte at 9600") << 9600 << 1 << qint64(1'041'666);
        QTest::newRow("a full block at 115200") << 115200 << 256 << qint64(22'222'222);
        QTest::newRow("nothing to send") << 115200 << 0 << qint64(0);
    }
    void lineTime()
    {
        QFETCH(int, baud);
        QFETCH(int, bytes);
        QFETCH(qint64, nanoseconds);
        QCOMPARE(qint64(LineTime(baud, bytes).count()), nanoseconds);
    }

    void ramGoesToFile()
    {
        QTemporaryDir dir;
        TK7Telephone telephone;
        telephone.Handle(0, UploadBlock(0x0800, "SK7PRG"));
        QString error;
        const QString path = dir.filePath(QStringLiteral("ram.bin"));
        QVERIFY(telephone.SaveRam(path, &error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ram = file.readAll();
        // The file holds the whole RAM from address 0, 0x8000 or 32768 bytes, including the part
        // below 0x0800 that uploads cannot reach. An offset in the file is thus the address
        // itself.
        QCOMPARE(ram.size(), 0x8000);
        QCOMPARE(ram, telephone.Ram());
        // The system's reason in German, as the rest of the message.
        const QString missing = dir.filePath(QStringLiteral("no/such/folder/ram.bin"));
        // Missing folders are not created for the file; saving fails and the error names the full
        // path.
        QVERIFY(!telephone.SaveRam(missing, &error));
        QCOMPARE(error, QStringLiteral("Das RAM kann nicht in \"%1\" geschrieben werden: Datei oder Ordner nicht gefunden")
                            .arg(missing));
    }

    void dialogShowsAndAppliesSettings()
    {
        TK7Telephone telephone;
        QString error;
        // These values differ from the defaults, so a field that the dialog forgot to fill would
        // show. Power is left out and stays on, as a new telephone has it.
        QVERIFY(telephone.Configure(QStringLiteral("type=123 baud=9600 delay=4 timeout=250 refuse=3 drop=5 shortid=1"), &error));
        TConnectDialog dialog(telephone);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("QBP-Server " K7_VERSION ": Verbindung"));
        QCOMPARE(dialog.LineBox->currentText(), QStringLiteral("Simuliertes K7-Telefon (SK7BOS)"));
        QCOMPARE(dialog.DeviceTypeEdit->text(), QStringLiteral("123"));
        QCOMPARE(dialog.BaudBox->currentText(), QStringLiteral("9600"));
        QCOMPARE(dialog.ReplyDelayBox->value(), 4);
        QCOMPARE(dialog.ReplyTimeoutBox->value(), 250);
        QCOMPARE(dialog.RefuseBlockBox->value(), 3);
        QCOMPARE(dialog.DropReplyBox->value(), 5);
        QVERIFY(dialog.ShortIdentificationBox->isChecked());
        QVERIFY(dialog.PowerBox->isChecked());

        // The reply time-out is left alone on purpose: it must still be 250 after accept(), which
        // shows that an untouched field writes back what it was loaded with.
        dialog.DeviceTypeEdit->setText(QStringLiteral("455"));
        dialog.BaudBox->setCurrentText(QStringLiteral("115200"));
        dialog.ReplyDelayBox->setValue(0);
        dialog.RefuseBlockBox->setValue(0);
        dialog.DropReplyBox->setValue(7);
        dialog.ShortIdentificationBox->setChecked(false);
        dialog.PowerBox->setChecked(false);
        dialog.accept();
        QCOMPARE(QString::fromLatin1(telephone.Settings.DeviceType), QStringLiteral("455"));
        QCOMPARE(telephone.Settings.Baud, 115200);
        QCOMPARE(telephone.Settings.ReplyDelayMs, 0);
        QCOMPARE(telephone.Settings.ReplyTimeoutMs, 250);
        QCOMPARE(telephone.Settings.RefuseBlock, 0);
        QCOMPARE(telephone.Settings.DropReplyToBlock, 7);
        QVERIFY(!telephone.Settings.ShortIdentification);
        QVERIFY(!telephone.PoweredOn());
    }

    // OK with bad fields applies nothing, not even the good ones, and says
    // why (the cases: tst_TelephoneState).
    void dialogCancelChangesNothingAndOkRefusesBadFields()
    {
        TK7Telephone telephone;
        TConnectDialog dialog(telephone);
        dialog.ReplyDelayBox->setValue(9);
        dialog.reject();
        QCOMPARE(telephone.Settings, TLineSettings());

        // Loads the fields afresh, which drops the 9 typed before the cancel, so that the second
        // half starts from the telephone's own values.
        dialog.LoadFromTelephone();
        // A good value beside two bad ones. If accept() applied field by field, this delay would
        // reach the telephone and the comparison with the default settings would fail.
        dialog.ReplyDelayBox->setValue(9);
        dialog.DeviceTypeEdit->setText(QStringLiteral("45"));
        dialog.BaudBox->setCurrentText(QString());
        dialog.accept();
        QCOMPARE(telephone.Settings, TLineSettings());
        // Type and baud are both bad here; the message begins with the type.
        QVERIFY(dialog.InputError->text().startsWith(QStringLiteral("\"45\" ist keine gültige Eingabe")));
    }

    // The error of OK and the note on the kept state take their room from
    // the transcript's lines: at the size the dialog opens with and at its
    // smallest, no part covers another and the lines keep their least height.
    void dialogTextsCoverNothing_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("note");
        QTest::addColumn<bool>("smallest");
        for (const bool smallest : {false, true}) {
            const char* size = smallest ? "smallest" : "as opened";
            QTest::addRow("error, %s", size) << true << false << smallest;
            QTest::addRow("note, %s", size) << false << true << smallest;
            QTest::addRow("error and note, %s", size) << true << true << smallest;
        }
    }
    void dialogTextsCoverNothing()
    {
        QFETCH(bool, error);
        QFETCH(bool, note);
        QFETCH(bool, smallest);
        TK7Telephone telephone;
        TTranscript transcript;
        TConnectDialog dialog(telephone);
        dialog.AttachTranscript(transcript);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (smallest)
            dialog.resize(1, 1);
        if (error) {
            dialog.DeviceTypeEdit->setText(QStringLiteral("45"));
            dialog.accept();
            QVERIFY(dialog.InputError->isVisible());
        }
        if (note)
            dialog.ShowStateNote(QStringLiteral("Der gespeicherte Zustand des Telefons wurde nicht übernommen: "
                                                "Die Prüfsumme der Datei stimmt nicht. Die Datei liegt jetzt unter "
                                                "einem anderen Namen, das Telefon beginnt frisch."));
        // Asked for again, because the error and the note have appeared since and may have changed
        // the smallest size.
        if (smallest)
            dialog.resize(1, 1);
        QApplication::processEvents();
        // Returns the first pair of visible widgets whose rectangles meet, as "A covers B", or an
        // empty string, so a failed comparison names the culprits. Geometry is relative to the
        // parent, so the list must hold siblings only.
        const auto noOverlap = [](const QList<QWidget*>& parts) {
            for (QWidget* part : parts)
                for (QWidget* other : parts)
                    if (part != other && part->isVisible() && other->isVisible()
                        && part->geometry().intersects(other->geometry()))
                        return part->objectName() + QStringLiteral(" covers ") + other->objectName();
            return QString();
        };
        QList<QWidget*> parts;
        // Takes the dialog's direct children only. The cast drops the layout and other objects
        // that are no widgets, and children that are windows of their own are left out because
        // their geometry counts from the screen.
        for (QObject* child : dialog.children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
                parts << widget;
        auto* view = dialog.findChild<TTranscriptView*>();
        QVERIFY(view);
        // Tried repeatedly, since the layout may need several rounds of the event loop to settle
        // after the texts have changed.
        QTRY_COMPARE(noOverlap(parts), QString());
        // These three lie inside the transcript view, so they are compared among themselves and
        // not with the dialog's own children.
        QCOMPARE(noOverlap({view->LinesView, view->FileStateLabel, view->SaveTranscriptBtn}), QString());
        QVERIFY(view->LinesView->height() >= view->LinesView->minimumHeight());
        QVERIFY(dialog.rect().contains(view->geometry()));
        for (QWidget* part : parts)
            QVERIFY2(!part->isVisible() || dialog.rect().contains(part->geometry()), qPrintable(part->objectName()));
    }

    // "Telefon zurücksetzen" asks first; only Yes makes the telephone as
    // new, and the dialog then says what was done.
    void resetAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("reset");
        QTest::newRow("yes") << "&Ja" << true;
        QTest::newRow("no") << "&Nein" << false;
        QTest::newRow("Escape") << TModalAnswerer::EscapeKey << false;
        QTest::newRow("Return: the default, no") << TModalAnswerer::ReturnKey << false;
    }
    void resetAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, reset);
        TK7Telephone telephone;
        telephone.Handle(0, UploadBlock(0x0800, "SK7PRG"));
        // Switched off with a block in RAM, the telephone differs from a new one in both respects,
        // so a reset that forgets either is noticed.
        telephone.Handle(0, Hex("FE"));
        const QString before = telephone.Describe();
        TConnectDialog dialog(telephone);
        // The dialog has to be shown, because a child of a hidden window never counts as visible
        // and the check of StateNote would fail after a reset.
        dialog.show();
        TModalAnswerer answerer;
        // The answer must be arranged before the click, which returns only after the question has
        // been closed.
        answerer.Expect(answer);
        dialog.ResetPhoneBtn->click();
        QVERIFY(answerer.AllAnswered());
        QCOMPARE(answerer.Unexpected, 0);
        QCOMPARE(answerer.Seen.at(0).Text,
                 QStringLiteral("Das K7-Telefon wie neu machen?\nDanach: RAM gelöscht, eingeschaltet, kein Programm "
                                "gestartet, Funkwerte vergessen."));
        QCOMPARE(answerer.Seen.at(0).Buttons, QStringList({QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
        // After Yes the state must equal that of a telephone just built; after any other answer it
        // must be the one noted before the question.
        QCOMPARE(telephone.Describe(), reset ? TK7Telephone().Describe() : before);
        QCOMPARE(telephone.Ram() == TK7Telephone().Ram(), reset);
        QCOMPARE(dialog.PowerBox->isChecked(), reset);
        QCOMPARE(dialog.StateNote->isVisible(), reset);
        if (reset)
            QCOMPARE(dialog.StateNote->text(), QStringLiteral("Das K7-Telefon ist zurückgesetzt: RAM gelöscht, "
                                                              "eingeschaltet, kein Programm gestartet, Funkwerte vergessen."));
    }

    // "RAM speichern..." suggests "ram.bin" under the window's file type,
    // adds ".bin" to a name without one, and opens next time in the folder
    // saved in last, also in a later run of the server.
    void saveRamSuggestsAndRemembers()
    {
        // Forgets a folder remembered by an earlier run of the tests, so that the first chooser
        // opens where it would for a new user.
        QSettings(QStringLiteral("Vandrel"), QStringLiteral("qbp-server")).clear();
        QTemporaryDir dir;
        TK7Telephone telephone;
        telephone.Handle(0, UploadBlock(0x0800, "SK7PRG"));
        QString folder, name, filter;
        // Run while the chooser is open, to note what it suggests before the answerer fills it in.
        // "fileNameEdit" is the name Qt gives the line edit of its own file dialog, so this does
        // not work with a native one.
        const auto look = [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            folder = chooser->directory().absolutePath();
            name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            filter = chooser->selectedNameFilter();
        };
        TModalAnswerer answerer;
        {
            TConnectDialog dialog(telephone);
            dialog.show();
            // The name is given without an ending; the file opened below is "abzug.bin".
            answerer.ExpectAfter(look, dir.filePath(QStringLiteral("abzug")));
            dialog.SaveRamBtn->click();
            QVERIFY(answerer.AllAnswered());
        }
        QCOMPARE(name, QStringLiteral("ram.bin"));
        QCOMPARE(filter, QStringLiteral("binäre Dateien (*.bin)"));
        // The first chooser did not open in the test's folder. Only this makes the later
        // comparison prove that the folder was remembered.
        QVERIFY(folder != QDir(dir.path()).absolutePath());
        QFile saved(dir.filePath(QStringLiteral("abzug.bin")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), telephone.Ram());

        // A new dialog stands for the later run: it did not do the saving itself and has to find
        // the folder in the stored settings.
        TConnectDialog later(telephone);
        later.show();
        // Looks at the suggestions once more, then closes the chooser without saving.
        answerer.ExpectAfter(look, TModalAnswerer::CloseBox);
        later.SaveRamBtn->click();
        QVERIFY(answerer.AllAnswered());
        QCOMPARE(answerer.Unexpected, 0);
        QCOMPARE(folder, QDir(dir.path()).absolutePath());
        QCOMPARE(name, QStringLiteral("ram.bin"));
    }

    // A line speed of 0 means no line time at all; the dialog says so.
    void baudZeroSaysWhatItMeans()
    {
        TK7Telephone telephone;
        TConnectDialog dialog(telephone);
        QCOMPARE(dialog.BaudBox->currentText(), QStringLiteral("0"));
        QCOMPARE(dialog.BaudNote->text(), QStringLiteral("ohne Leitungszeit"));
        dialog.BaudBox->setCurrentText(QStringLiteral("9600"));
        QCOMPARE(dialog.BaudNote->text(), QString());
        // With the blank before it the 0 still counts as zero, so the note depends on the number
        // and not on the exact text.
        dialog.BaudBox->setCurrentText(QStringLiteral(" 0"));
        QCOMPARE(dialog.BaudNote->text(), QStringLiteral("ohne Leitungszeit"));
        // An empty field is not a zero and gets no note, although a plain conversion to a number
        // would give 0 for it too.
        dialog.BaudBox->setCurrentText(QString());
        QCOMPARE(dialog.BaudNote->text(), QString());
        QString error;
        QVERIFY(telephone.Configure(QStringLiteral("baud=115200"), &error));
        dialog.LoadFromTelephone();
        QCOMPARE(dialog.BaudNote->text(), QString());
    }

    // "Server beenden" asks first while clients are connected; No, Escape
    // and Return keep the server.
    void quitAsksWhileClientsAreConnected_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text"); // the question; empty: none asked
        QTest::addColumn<bool>("quits");
        // One client and several need different wording in German, verb and noun alike, hence a
        // text for each.
        const QString one = QStringLiteral("Mit dem QBP-Server ist noch 1 Programm verbunden.\nServer trotzdem beenden?");
        const QString two = QStringLiteral("Mit dem QBP-Server sind noch 2 Programme verbunden.\nServer trotzdem beenden?");
        QTest::newRow("no client") << 0 << QString() << QString() << true;
        QTest::newRow("one client, yes") << 1 << "&Ja" << one << true;
        QTest::newRow("two clients, yes") << 2 << "&Ja" << two << true;
        QTest::newRow("two clients, no") << 2 << "&Nein" << two << false;
        QTest::newRow("two clients, Escape") << 2 << TModalAnswerer::EscapeKey << two << false;
        QTest::newRow("two clients, Return") << 2 << TModalAnswerer::ReturnKey << two << false;
        QTest::newRow("two clients, close box") << 2 << TModalAnswerer::CloseBox << two << false;
    }
    void quitAsksWhileClientsAreConnected()
    {
        QFETCH(int, clients);
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QFETCH(bool, quits);
        TK7Telephone telephone;
        TConnectDialog dialog(telephone);
        // The dialog gets the number of clients through this function, so the test can set any
        // number without connecting one.
        dialog.ConnectedClients = [clients] { return clients; };
        dialog.show();
        TModalAnswerer answerer;
        // Without clients no answer is arranged, as no question may come up; one that did would
        // not go unnoticed in the checks below.
        if (!answer.isEmpty())
            answerer.Expect(answer);
        QSignalSpy quit(&dialog, &TConnectDialog::QuitRequested);
        dialog.QuitBtn->click();
        QVERIFY(answerer.AllAnswered());
        QCOMPARE(answerer.Unexpected, 0);
        QCOMPARE(answerer.Seen.size(), text.isEmpty() ? 0 : 1);
        if (!text.isEmpty()) {
            QCOMPARE(answerer.Seen[0].Text, text);
            QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("QBP-Server"));
            QCOMPARE(answerer.Seen[0].Buttons, QStringList({QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
        }
        QCOMPARE(quit.count(), quits ? 1 : 0);
    }

    // The dialog goes beside the client's window, clear of it and on the
    // screen; where no side has room, on the roomiest, still on the screen.
    void placeBeside_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QSize>("dialog");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<bool>("clear");
        const QSize dialog(400, 500);
        // The expected places keep a gap of 8 pixels: the window covers 21 to 649, so the dialog
        // starts at 650 + 8 = 658, level with the window's top. Below the window there would be
        // room too, but the right side goes first.
        QTest::newRow("right of it") << QRect(21, 100, 629, 311) << dialog << QPoint(658, 100) << true;
        // At the window's own height the dialog would end at 900 + 500 = 1400, so it moves up to
        // 1080 - 500 = 580.
        QTest::newRow("right, moved up to fit") << QRect(21, 900, 629, 100) << dialog << QPoint(658, 580) << true;
        // On the right only 20 pixels are left, so it goes to the left at 1500 - 8 - 400 = 1092.
        // This too is preferred to the free room below.
        QTest::newRow("left of it") << QRect(1500, 100, 400, 300) << dialog << QPoint(1092, 100) << true;
        QTest::newRow("below it") << QRect(0, 0, 1900, 300) << dialog << QPoint(0, 308) << true;
        // Starting at the window's left edge, 1700, the dialog would run off the screen; it moves
        // back to 1920 - 1800 = 120.
        QTest::newRow("below it, kept on the screen") << QRect(1700, 0, 220, 300) << QSize(1800, 500)
                                                      << QPoint(120, 308) << true;
        // Below the window only 30 pixels are left, so the dialog ends 8 above it: 550 - 8 - 500 =
        // 42.
        QTest::newRow("above it") << QRect(100, 550, 1800, 500) << dialog << QPoint(100, 42) << true;
        // Short of the gap only: it touches the window.
        QTest::newRow("no room: the roomiest side, above")
            << QRect(100, 500, 1700, 580) << dialog << QPoint(100, 0) << true;
        // The right side has 270 pixels, more than any other. The dialog is moved back from 1658
        // to 1920 - 400 = 1520 and covers part of the window, which ends at 1649: staying on the
        // screen comes before staying clear.
        QTest::newRow("no room: the roomiest side, right")
            << QRect(50, 0, 1600, 1080) << dialog << QPoint(1520, 0) << false;
        // The second screen spans 1920 to 3839. On the right the dialog would end beyond it, so it
        // goes to 3300 - 8 - 400 = 2892.
        QTest::newRow("on a second screen, left of it") << QRect(3300, 100, 500, 311) << dialog << QPoint(2892, 100)
                                                        << true;
    }
    void placeBeside()
    {
        QFETCH(QRect, window);
        QFETCH(QSize, dialog);
        QFETCH(QPoint, place);
        QFETCH(bool, clear);
        const QRect screen(0, 0, 1920, 1080);
        // The window on a screen of its own when it lies right of this one.
        const QRect on = window.left() >= 1920 ? QRect(1920, 0, 1920, 1080) : screen;
        const QPoint placed = PlaceBeside(window, dialog, on);
        QCOMPARE(placed, place);
        const QRect shown(placed, dialog);
        QVERIFY(on.contains(shown));
        // Compared with the expected value both ways, so a row that expects an overlap fails if
        // there is none.
        QCOMPARE(!shown.intersects(window), clear);
    }

    // Placed by the window system's own rules: beside a small window on the
    // screen the test runs on.
    void dialogMovesBesideTheWindow()
    {
        TK7Telephone telephone;
        TConnectDialog dialog(telephone);
        // In the screen's corner nothing is free to the left or above, so the dialog can only go
        // right or below. The exact place depends on the screen and the dialog's size, hence the
        // looser checks.
        const QRect window(0, 0, 120, 80);
        dialog.MoveBeside(window);
        QVERIFY(!QRect(dialog.pos(), dialog.size()).intersects(window));
        QVERIFY(dialog.x() > window.right() || dialog.y() > window.bottom());
    }
};

QTEST_MAIN(TestServerTelephone)
#include "tst_ServerTelephone.moc"
