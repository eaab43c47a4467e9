// The transcript of qbp-server's line: its lines, its file that never holds
// up the line (a full disk, a disk that stops taking anything), and its view
// in the server's dialog.

#include "TestSupport.h"

#include "server/ConnectDialog.h"
#include "server/K7Telephone.h"
#include "server/Transcript.h"
#include "phone/TranscriptView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for a wait. The QTRY checks end as soon as their condition holds, so
// a generous limit costs time only when a test fails.
constexpr int WaitMs = 30000;

// The number becomes the client, so a test can read from a formatted line which record it came
// from and in what order. The default request has 22 bytes, more than a line shows whole, so these
// lines come out shortened.
TTranscriptEntry Entry(int number, const QByteArray& request = QByteArray::fromHex("12010008005A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A"))
{
    TTranscriptEntry entry;
    entry.BeginMs = QDateTime::currentMSecsSinceEpoch();
    entry.Client = std::uint64_t(number);
    entry.Channel = 0;
    entry.Request = TranscriptBlock(request);
    entry.Answer = TTelephoneAnswer::Reply;
    entry.Reply = TranscriptBlock(QByteArray(1, '\x06'));
    entry.Duration = 1ms;
    return entry;
}

// What follows the time of a transcript line.
QString AfterTime(const QString& line)
{
    // Anchored at the start and compiled once, because the stalled-disk test calls this for
    // thousands of lines.
    static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\| "));
    const QRegularExpressionMatch match = time.match(line);
    // A line without a proper time gets a marker in front instead of passing through, so a
    // comparison with the expected rest fails and shows the line.
    return match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("<no time> ") + line;
}

} // namespace

// The tests share one temporary folder, so each picks its own file names in it. The subfolder
// "nowhere" must never be created: two tests need a path whose folder is missing. Each test makes
// its own transcript, so counts of dropped lines start afresh.
class TestTranscript : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;

private slots:
    void initTestCase() { QVERIFY(Dir.isValid()); }

    void lines_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("line");

        // The escape \x06 ends at the K, which is no hex digit, so the reply is 06 followed by the
        // text's bytes 4B 34 35 and so on.
        QTest::newRow("identification")
            << QByteArray("\x01") << int(TTelephoneAnswer::Reply) << QByteArray("\x06K455-004711") << qint64(52)
            << "Client 7 | Kanal 0 | 01 | 06 4B 34 35 35 2D 30 30 34 37 31 31 | 0.052 ms";
        // Together with the next row this pins the limit: 16 bytes are still written out in full.
        QTest::newRow("16 bytes, whole")
            << QByteArray::fromHex("000102030405060708090A0B0C0D0E0F") << int(TTelephoneAnswer::Reply) << QByteArray("\x15")
            << qint64(1500) << "Client 7 | Kanal 0 | 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F | 15 | 1.500 ms";
        // From 17 bytes on, the first 12 and the last 4 remain, here 00 to 0B and 0D to 10, and
        // the total stands behind them. Only 0C is left out.
        QTest::newRow("17 bytes, shortened in the middle")
            << QByteArray::fromHex("000102030405060708090A0B0C0D0E0F10") << int(TTelephoneAnswer::Reply) << QByteArray("\x06")
            << qint64(1) << "Client 7 | Kanal 0 | 00 01 02 03 04 05 06 07 08 09 0A 0B ... 0D 0E 0F 10 (17 Bytes) | 06 | 0.001 ms";
        // The length is given because the request contains zero bytes; without it the array would
        // end before the first one, after 12 01.
        QTest::newRow("time-out") << QByteArray("\x12\x01\x00\x08\x00\x53", 6) << int(TTelephoneAnswer::Silent)
                                  << QByteArray() << qint64(1200000)
                                  << "Client 7 | Kanal 0 | 12 01 00 08 00 53 | keine Antwort | 1200.000 ms";
        QTest::newRow("power off") << QByteArray("\xFE") << int(TTelephoneAnswer::NoReplyExpected) << QByteArray()
                                   << qint64(0) << "Client 7 | Kanal 0 | FE | keine Antwort erwartet | 0.000 ms";
        // An empty request still fills its column with a word, so the line keeps the same number
        // of fields.
        QTest::newRow("empty block") << QByteArray("") << int(TTelephoneAnswer::Silent) << QByteArray() << qint64(3)
                                     << "Client 7 | Kanal 0 | (leer) | keine Antwort | 0.003 ms";
    }

    void lines()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, answer);
        QFETCH(QByteArray, reply);
        QFETCH(qint64, microseconds);
        QFETCH(QString, line);
        TTranscriptEntry entry;
        // Built in local time, so the expected text holds in whatever time zone the test runs. The
        // small values check the padding: month 3 becomes 03 and 89 ms becomes .089.
        entry.BeginMs = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89)).toMSecsSinceEpoch();
        // The channel is not set here; its default is what the expected lines show as "Kanal 0".
        entry.Client = 7;
        entry.Request = TranscriptBlock(request);
        entry.Answer = TTelephoneAnswer::TKind(answer);
        entry.Reply = TranscriptBlock(reply);
        entry.Duration = std::chrono::microseconds(microseconds);
        const QString formatted = FormatTranscriptLine(entry);
        QCOMPARE(formatted, QStringLiteral("2025-03-04 05:06:07.089 | ") + line);
    }

    void viewKeepsTheLastLines()
    {
        TTranscript transcript;
        // Ten lines more than the view keeps: clients 1 to 10 must go, which leaves 11 as the
        // first and ViewLines + 10 as the last. No file is open, so the recent lines do not depend
        // on one.
        for (int i = 1; i <= TTranscript::ViewLines + 10; ++i)
            transcript.Record(Entry(i));
        const QStringList lines = transcript.RecentLines();
        QCOMPARE(lines.size(), TTranscript::ViewLines);
        QVERIFY2(AfterTime(lines.first()).startsWith(QStringLiteral("Client 11 |")), qPrintable(lines.first()));
        QVERIFY2(AfterTime(lines.last()).startsWith(QStringLiteral("Client %1 |").arg(TTranscript::ViewLines + 10)),
                 qPrintable(lines.last()));
    }

    void fileGetsEveryLineAppended()
    {
        const QString path = Dir.filePath(QStringLiteral("appended.txt"));
        // The file already has a line before the transcript opens it; if opening truncated the
        // file, "earlier" would be missing below.
        WriteTestFile(Dir.path(), QStringLiteral("appended.txt"), "earlier\n");
        {
            TTranscript transcript;
            QString error;
            QVERIFY2(transcript.OpenFile(path, &error), qPrintable(error));
            for (int i = 1; i <= 3; ++i)
                transcript.Record(Entry(i));
            // Recording does not wait for the file, so the lines are certain to be there only
            // after a successful flush.
            QVERIFY(transcript.Flush(WaitMs));
            QCOMPARE(transcript.DroppedLines(), std::uint64_t(0));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("earlier"));
        // Index 0 is the earlier line, so client i stands at index i.
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(AfterTime(lines[i]), QStringLiteral("Client %1 | Kanal 0 | 12 01 00 08 00 5A 5A 5A 5A 5A 5A 5A ... 5A 5A 5A 5A (22 Bytes) | 06 | 1.000 ms").arg(i));
    }

    void fileThatCannotBeOpenedIsRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("cause");
        QTest::newRow("a folder") << "folder" << "Das ist ein Ordner";
        // POSIX refuses a non-blocking open for writing on a pipe without a reader (ENXIO). A
        // blocking open would wait for a reader, and the test would hang here.
        QTest::newRow("a pipe nobody reads") << "pipe" << "Kein solches Gerät";
        QTest::newRow("in a folder that is not there") << "missing" << "Datei oder Ordner nicht gefunden";
    }

    void fileThatCannotBeOpenedIsRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        // The row's kind doubles as the file name; only the "missing" row replaces it with a path
        // in a folder that does not exist.
        QString path = Dir.filePath(kind);
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(Dir.path()).mkpath(kind));
        else if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            path = Dir.filePath(QStringLiteral("nowhere/transcript.txt"));
        TTranscript transcript;
        QString error;
        QVERIFY(!transcript.OpenFile(path, &error));
        QCOMPARE(error, QStringLiteral("Die Mitschrift \"%1\" kann nicht geöffnet werden: %2").arg(path, cause));
        // After a refusal the transcript must not count as writing a file.
        QVERIFY(!transcript.WritesFile());
    }

    // A full disk takes no line: every one is counted, the line goes on.
    void fullDiskDropsAndCounts()
    {
        TTranscript transcript;
        QString error;
        // /dev/full can be opened, but every write to it fails with "no space left", so the
        // failure shows only once lines are written.
        QVERIFY2(transcript.OpenFile(QStringLiteral("/dev/full"), &error), qPrintable(error));
        for (int i = 1; i <= 25; ++i)
            transcript.Record(Entry(i));
        // Flush succeeds although nothing reached the file: it means that no line is still
        // waiting, not that all were saved.
        QVERIFY(transcript.Flush(WaitMs));
        QCOMPARE(transcript.DroppedLines(), std::uint64_t(25));
        QCOMPARE(transcript.RecentLines().size(), 25);
    }

    // A disk that stops taking anything (a pipe that is not read) holds up
    // only the writer: recording goes on, lines beyond the waiting room are
    // dropped, and once the disk takes again the file says how many.
    void stalledDiskDropsLinesAndSaysHowMany()
    {
        const QString path = Dir.filePath(QStringLiteral("stalled"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // The reading end has to be open before OpenFile, which refuses a pipe nobody reads.
        // O_NONBLOCK lets this open return without a writer and keeps the later reads from
        // waiting.
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        QByteArray received;
        const auto readAll = [&] {
            char buffer[65536];
            // On an empty pipe read returns -1 while the writer has it open, and 0 once it is
            // closed; both end the loop.
            for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
                received.append(buffer, got);
        };
        // Well beyond what the waiting room takes, so that lines must be dropped while nobody
        // reads.
        constexpr int Recorded = 3 * TTranscript::WaitingLines + 1000;
        {
            TTranscript transcript;
            QString error;
            QVERIFY2(transcript.OpenFile(path, &error), qPrintable(error));
            for (int i = 1; i <= Recorded; ++i)
                transcript.Record(Entry(i));
            // The pipe holds far fewer lines than were recorded.
            QVERIFY(!transcript.Flush(0));
            QVERIFY(transcript.DroppedLines() > 0);
            // One deadline covers both draining loops below.
            const QDeadlineTimer deadline(WaitMs);
            // The pipe is emptied on this same thread, so a single long flush would wait for room
            // that nobody makes. Short flushes alternate with reading instead.
            while (!transcript.Flush(10) && !deadline.hasExpired())
                readAll();
            // Tells a finished flush from a loop that ended at the deadline.
            QVERIFY(transcript.Flush(0));
            // Once the disk takes again, so does the file.
            transcript.Record(Entry(Recorded + 1));
            while (!transcript.Flush(10) && !deadline.hasExpired())
                readAll();
            QVERIFY(transcript.Flush(0));
            // A finished flush means the lines are in the pipe, not that they have been read, so
            // the rest is fetched here.
            readAll();
            std::uint64_t noted = 0;
            int written = 0;
            static const QRegularExpression note(QStringLiteral("^\\.\\.\\. (\\d+) Zeilen ausgelassen$"));
            int lastClient = 0;
            for (const QString& line : QString::fromUtf8(received).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (const QRegularExpressionMatch match = note.match(line); match.hasMatch()) {
                    // Notes are summed, since lines may be dropped in more than one stretch.
                    noted += match.captured(1).toULongLong();
                    continue;
                }
                ++written;
                // Lines come in the order they were recorded.
                const int client = AfterTime(line).section(QLatin1Char(' '), 1, 1).toInt();
                // Strictly rising numbers allow gaps for dropped lines but catch duplicates and
                // swaps. A line without a time fails too: its second word is no number and counts
                // as 0.
                QVERIFY2(client > lastClient, qPrintable(line));
                lastClient = client;
            }
            QCOMPARE(noted, transcript.DroppedLines());
            QVERIFY(noted > 0);
            // Each recorded line is either in the file or counted in a note, so none vanishes
            // unmentioned.
            QCOMPARE(written + int(noted), Recorded + 1);
            QCOMPARE(lastClient, Recorded + 1);
        }
        ::close(reader);
    }

    void dialogShowsLinesLiveAndSavesThem()
    {
        TK7Telephone telephone;
        TTranscript transcript;
        // One line is recorded before the dialog gets the transcript and one after, so the view
        // must both take over existing lines and add new ones.
        transcript.Record(Entry(1));
        TConnectDialog dialog(telephone);
        dialog.AttachTranscript(transcript);
        dialog.show();
        auto* view = dialog.findChild<QPlainTextEdit*>(QStringLiteral("LinesView"));
        auto* state = dialog.findChild<QLabel*>(QStringLiteral("FileStateLabel"));
        auto* save = dialog.findChild<QPushButton*>(QStringLiteral("SaveTranscriptBtn"));
        QVERIFY(view && state && save);
        QCOMPARE(save->text(), QStringLiteral("Mitschrift speichern..."));
        QCOMPARE(state->text(), QStringLiteral("Keine Mitschrift-Datei (qbp-server --transcript DATEI)"));
        transcript.Record(Entry(2));
        const QStringList shown = view->toPlainText().split(QLatin1Char('\n'));
        // No event loop runs between recording and this check, so the view has to be up to date
        // when Record returns.
        QCOMPARE(shown, transcript.RecentLines());
        QCOMPARE(shown.size(), 2);

        TModalAnswerer answerer;
        const QString path = Dir.filePath(QStringLiteral("saved.txt"));
        // The answer must be in place before the click opens the modal file dialog.
        answerer.Expect(path);
        save->click();
        QTRY_VERIFY_WITH_TIMEOUT(answerer.AllAnswered(), WaitMs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), shown.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QCOMPARE(answerer.Unexpected, 0);

        // Where the lines cannot go, the reason is given in German.
        auto* transcriptView = dialog.findChild<TTranscriptView*>();
        QVERIFY(transcriptView);
        const QString nowhere = Dir.filePath(QStringLiteral("nowhere/saved.txt"));
        QString error;
        // Called directly, without the file dialog, to get at the error text.
        QVERIFY(!transcriptView->SaveLines(nowhere, &error));
        QCOMPARE(error, QStringLiteral("Die Mitschrift kann nicht in \"%1\" geschrieben werden: "
                                       "Datei oder Ordner nicht gefunden").arg(nowhere));
    }

    // The transcript opens at its newest line, follows new lines while the
    // user has not scrolled up, stays where the user scrolled to, opens at the
    // newest line again, and its lines take the room the dialog grows by.
    void dialogShowsTheNewestLines()
    {
        TK7Telephone telephone;
        TTranscript transcript;
        for (int i = 1; i <= 100; ++i)
            transcript.Record(Entry(i));
        TConnectDialog dialog(telephone);
        dialog.AttachTranscript(transcript);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* view = dialog.findChild<QPlainTextEdit*>(QStringLiteral("LinesView"));
        QVERIFY(view);
        QScrollBar* bar = view->verticalScrollBar();
        // Checks the line's rectangle as well as the scroll bar, because a bar at its maximum does
        // not prove that the last line lies wholly within the viewport.
        const auto newestShown = [view] {
            const QString last = view->document()->lastBlock().text();
            const QRect lastRect = view->cursorRect(QTextCursor(view->document()->lastBlock()));
            return !last.isEmpty() && view->viewport()->rect().contains(lastRect);
        };
        // Without a scroll range the next comparison would hold trivially, as 0 equals 0.
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(newestShown());
        QVERIFY2(view->viewport()->height() >= 8 * view->fontMetrics().lineSpacing(),
                 qPrintable(QString::number(view->viewport()->height())));

        transcript.Record(Entry(101));
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(AfterTime(view->document()->lastBlock().text()).startsWith(QStringLiteral("Client 101 ")));
        QVERIFY(newestShown());

        // The bar of a QPlainTextEdit counts lines, not pixels, so this goes 20 lines up.
        bar->setValue(bar->maximum() - 20);
        const int scrolledTo = bar->value();
        transcript.Record(Entry(102));
        QCOMPARE(bar->value(), scrolledTo);
        QVERIFY(!newestShown());

        dialog.hide();
        // Recorded while the dialog is hidden and the view still scrolled up; showing it again
        // must jump to this line.
        transcript.Record(Entry(103));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(newestShown());
        QCOMPARE(bar->value(), bar->maximum());

        const int height = view->height();
        dialog.resize(dialog.width(), dialog.height() + 150);
        // The whole 150 pixels must go to the lines, none to the other widgets or the spacing.
        QTRY_COMPARE(view->height(), height + 150);
    }

    void dialogSaysWhatTheFileMissed()
    {
        TK7Telephone telephone;
        TTranscript transcript;
        QString error;
        QVERIFY2(transcript.OpenFile(QStringLiteral("/dev/full"), &error), qPrintable(error));
        TConnectDialog dialog(telephone);
        dialog.AttachTranscript(transcript);
        auto* state = dialog.findChild<QLabel*>(QStringLiteral("FileStateLabel"));
        QVERIFY(state);
        QCOMPARE(state->text(), QStringLiteral("Jede Zeile geht in die Datei"));
        for (int i = 1; i <= 3; ++i)
            transcript.Record(Entry(i));
        // The writer meets the full disk some time after Record has returned, so the label is
        // polled until all three lines are counted.
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("3 Zeilen nicht in die Datei geschrieben"), WaitMs);
    }
};

QTEST_MAIN(TestTranscript)
#include "tst_Transcript.moc"
