// Opening a program file from the tool bar: the dialog, the load, the caption,
// the size and identifier checks with their answers, and what each outcome
// leaves behind, up to the hand-over to the upload (a test server of its own
// answers it).

#include "LoaderLink.h"
#include "TestSupport.h"

#include "app/ElidedLabel.h"
#include "WindowParts.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// This status appears as soon as the dialog is opened, and it also remains after a cancelled
// dialog; it does not mean that a file was loaded.
const QString Opening = QStringLiteral("Öffnen einer SK7-Binärdatei...");
const QString TooLarge = QStringLiteral("Die Binärdatei ist zu groß (>30KByte) für das K7-Telefon.");
const QString NoIdStatus = QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm. (SK7PRG)");
const QString NoIdBox = QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm.\n"
                                       "(Die Kennung \"SK7PRG\" ist nicht vorhanden.)");
const QString CannotOpen = QStringLiteral("Konnte SK7-Programm nicht öffnen!");

// Pointer and length are passed together, so zero bytes inside the image do not end the copy. An
// empty block gives an empty array, which compares equal to QByteArray().
QByteArray BlockBytes(const TMemoryObj& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.Data.data()), block.Size());
}

} // namespace

// The tests drive the real window through its named child widgets, so renaming a widget breaks
// them at run time and not at compile time. TModalAnswerer replies to the dialogs that a click
// brings up.
class TestOpenProgram : public QObject {
    Q_OBJECT
private:
    // Shared by several tests and removed with the test object. Tests that look at the folder's
    // contents or need a different folder create their own.
    QTemporaryDir Dir;

    void Open(TK7MemLoaderFm& window, TModalAnswerer& answerer, const QString& path, const QStringList& answers)
    {
        // The answers are queued before the click, so that they are there when the first dialog
        // appears. They are used in order: first the path for the file dialog, then one button for
        // each message box.
        answerer.Expect(path);
        for (const QString& a : answers)
            answerer.Expect(a);
        Find<QToolButton>(window, "OpenBtn")->click();
        // A server that cannot be started is told once the link has tried.
        QTRY_VERIFY_WITH_TIMEOUT(answerer.AllAnswered(), 10000);
        // A dialog without a queued answer counts as unexpected. A failed check in this helper
        // returns from Open only, and the calling test carries on with its next line.
        QCOMPARE(answerer.Unexpected, 0);
    }

    // Lists the folder in the open dialog once, so that the next opening
    // finds it loaded, as a user's dialog is by the time they type.
    static bool ListFolder(TK7MemLoaderFm& window, const QString& folder)
    {
        QFileDialog* dialog = OpenDlgOnceShown(window);
        // The model is found only in Qt's own file dialog; a native one has no such child, and the
        // function then returns false.
        auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
        if (!model)
            return false;
        // The spy has to be attached before the folder is set, otherwise a quick listing could be
        // reported before anyone listens.
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        dialog->setDirectory(folder);
        dialog->show();
        // The model reads folders in the background. Waiting this way keeps the event loop running
        // so that its signal can arrive, and gives up after Qt's default timeout.
        const bool listed = QTest::qWaitFor([&] {
            // Signals for other folders, such as the one the dialog began with, may be recorded
            // too, so the path is compared and not just the count.
            for (const QList<QVariant>& arguments : loaded)
                if (arguments.at(0).toString() == folder)
                    return true;
            return false;
        });
        // Hidden whether or not the listing came, so that the next opening starts from a closed
        // dialog.
        dialog->hide();
        return listed;
    }

private slots:
    void outcomes_data()
    {
        // One row holds the file's bytes, the buttons to press, the box texts expected in that
        // order, whether the image survives and the final status text.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("status");

        QByteArray noId = ProgramImage(100);
        // Byte 5 is the last letter of "SK7PRG", so a check of only the first five letters would
        // miss this change.
        noId[5] = 'X';
        QByteArray bothWrong = ProgramImage(30720);
        // A lower-case "s" is enough to invalidate the identifier: the comparison is
        // case-sensitive. With 30720 bytes the image fails the size check as well.
        bothWrong[0] = 's';

        // 30719 bytes is the largest size that passes without a box; one byte more brings up the
        // size question in the next row.
        QTest::newRow("largest valid image") << ProgramImage(30719) << QStringList() << QStringList() << true << Opening;
        QTest::newRow("too large, Ignore") << ProgramImage(30720) << QStringList{"&Ignorieren"}
                                           << QStringList{TooLarge} << true << TooLarge;
        // Escape and the close box answer Abort, the safe answer.
        QTest::newRow("too large, closed box aborts") << bothWrong << QStringList{TModalAnswerer::CloseBox}
                                                      << QStringList{TooLarge} << false << QString();
        QTest::newRow("too large, Escape aborts") << bothWrong << QStringList{TModalAnswerer::EscapeKey}
                                                  << QStringList{TooLarge} << false << QString();
        QTest::newRow("no identifier, Escape aborts") << noId << QStringList{TModalAnswerer::EscapeKey}
                                                      << QStringList{NoIdBox} << false << QString();
        // The size is checked first and Abort ends the opening there, so only one box appears
        // although the identifier is wrong too.
        QTest::newRow("too large, Abort skips the identifier")
            << bothWrong << QStringList{"&Abbrechen"} << QStringList{TooLarge} << false << QString();
        QTest::newRow("no identifier, Ignore") << noId << QStringList{"&Ignorieren"} << QStringList{NoIdBox} << true
                                               << NoIdStatus;
        QTest::newRow("no identifier, Abort") << noId << QStringList{"&Abbrechen"} << QStringList{NoIdBox} << false
                                              << QString();
        // Ignoring the size leads on to the identifier check. The second status text replaces the
        // first, so the size warning is no longer visible at the end.
        QTest::newRow("both wrong, Ignore twice") << bothWrong << QStringList{"&Ignorieren", "&Ignorieren"}
                                                  << QStringList{TooLarge, NoIdBox} << true << NoIdStatus;
        // The file is shorter than the identifier itself. It must count as not having one, without
        // reading past the fifth byte.
        QTest::newRow("five bytes") << QByteArray("SK7PR") << QStringList{"&Ignorieren"} << QStringList{NoIdBox}
                                    << true << NoIdStatus;
        // The length 9 is given because the literal contains a zero byte; without it the array
        // would end after 7 bytes. What follows the six identifier bytes is not checked.
        QTest::newRow("identifier then anything") << QByteArray("SK7PRG\xff\x00\x01", 9) << QStringList()
                                                  << QStringList() << true << Opening;
        // An ignored empty file counts as kept, but it leaves nothing to send, so no upload is
        // expected for it further down.
        QTest::newRow("empty file") << QByteArray() << QStringList{"&Ignorieren"} << QStringList{NoIdBox} << true
                                    << NoIdStatus;
    }
    void outcomes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, boxes);
        QFETCH(bool, kept);
        QFETCH(QString, status);

        // The rows reuse one file name, so each writes demo.sk7 anew before its window opens it.
        const QString path = WriteTestFile(Dir.path(), QStringLiteral("demo.sk7"), file);
        // A server name of its own keeps this window from reaching a server that belongs to
        // another test.
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        // Its server runs before the file is opened: what the open says is
        // not replaced by the server's start.
        Find<TQBP_AutoServ>(window, "QBP")->Connect();
        TModalAnswerer answerer;
        Open(window, answerer, path, answers);

        QStringList seen;
        for (const auto& box : answerer.Seen) {
            seen << box.Text;
            QCOMPARE(box.Caption, QStringLiteral("Fehler"));
            QCOMPARE(box.Buttons, QStringList({"&Abbrechen", "&Ignorieren"}));
        }
        // Comparing the whole lists checks number, texts and order of the boxes at once.
        QCOMPARE(seen, boxes);
        // Abort leaves an empty block, not the rejected bytes.
        QCOMPARE(BlockBytes(*Program(window)), kept ? file : QByteArray());
        // The caption describes the file that was read, with its full size, even when Abort has
        // emptied the block. The name in the block stays as well.
        QCOMPARE(Find<QLabel>(window, "ViewPanel")->text(),
                 QStringLiteral("SK7-Programm \"demo.sk7\" (%1Bytes)").arg(file.size()));
        QCOMPARE(Program(window)->Name, QStringLiteral("demo.sk7"));
        QCOMPARE(window.StatusText(), status);
        // The folder is remembered in all outcomes, including Abort.
        QCOMPARE(window.OpenDlgFolder(), Dir.path());
        // These three stay disabled whether an upload has just begun or the opening was aborted,
        // while opening and connection setup remain available in both cases.
        QVERIFY(!Find<QToolButton>(window, "RunBtn")->isEnabled());
        QVERIFY(!Find<QToolButton>(window, "ResetBtn")->isEnabled());
        QVERIFY(!Find<QToolButton>(window, "AusBtn")->isEnabled());
        QVERIFY(Find<QToolButton>(window, "OpenBtn")->isEnabled());
        QVERIFY(Find<QToolButton>(window, "ConSetupBtn")->isEnabled());
        // The upload starts whenever the block holds bytes, with the identification.
        const bool uploads = kept && !file.isEmpty();
        QCOMPARE(Find<TConversation>(window, "Conversation")->UploadUnderWay(), uploads);
        // The device type becomes known through the identification, so its arrival shows that the
        // hand-over really got as far as the test server.
        if (uploads)
            QTRY_VERIFY_WITH_TIMEOUT(Find<TConversation>(window, "Conversation")->DeviceType().has_value(), 10000);
    }

    void dumpShowsTheLoadedImage()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        // The dump can only work out its visible rows once the window is laid out on screen, hence
        // the show and the wait.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TModalAnswerer answerer;
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("show.sk7"), ProgramImage(100)), {});
        // 100 bytes come to 7 rows, the last one only partly filled. The check is repeated for a
        // while, as the view may catch up after the opening has returned.
        QTRY_COMPARE(Find<TDataDump>(window, "DumpView")->TotalRows, 7);
        QVERIFY(Find<TDataDump>(window, "DumpView")->VisibleRows > 0);
    }

    void cancelLeavesEverything()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        const QString path = WriteTestFile(Dir.path(), QStringLiteral("first.sk7"), ProgramImage(64));
        Open(window, answerer, path, {});
        // The first upload has to be finished before the status is overwritten below; otherwise
        // its own closing message could replace the marker text.
        QTRY_COMPARE(StatusBeforeFigures(window), QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
        const QString caption = Find<QLabel>(window, "ViewPanel")->text();
        // An arbitrary marker: if the status later reads as the opening text, the second click
        // must have written it.
        SetStatusText(window, QStringLiteral("anders"));

        // The close box takes the place of a path here, so the dialog ends without a file.
        Open(window, answerer, TModalAnswerer::CloseBox, {});
        // Image, caption and folder are those of the first file; only the status has changed,
        // because it is set before the user decides.
        QCOMPARE(BlockBytes(*Program(window)), ProgramImage(64));
        QCOMPARE(Find<QLabel>(window, "ViewPanel")->text(), caption);
        QCOMPARE(window.OpenDlgFolder(), Dir.path());
        QCOMPARE(window.StatusText(), Opening);
    }

    // A file that cannot be read ends in the error box and the same status
    // text; the folder was taken before the load and stays.
    void unreadableFile()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        // A program is loaded first, so that the empty block at the end proves that a failed load
        // discards the old image and not merely that nothing was ever there.
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("old.sk7"), ProgramImage(40)), {});
        QTRY_COMPARE(StatusBeforeFigures(window), QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
        QTemporaryDir other;
        // The folder exists and only the file is missing. As it differs from the first one, the
        // check below can tell whether it was taken over.
        Open(window, answerer, other.filePath(QStringLiteral("missing.sk7")), {QStringLiteral("OK")});
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text, CannotOpen);
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(answerer.Seen[0].Buttons, QStringList({"OK"}));
        QCOMPARE(window.StatusText(), CannotOpen);
        QCOMPARE(window.OpenDlgFolder(), other.path());
        // The 40 bytes of old.sk7 are gone: after a failed load there is no earlier program left
        // to send.
        QCOMPARE(Program(window)->Size(), 0);
        QVERIFY(!Find<QToolButton>(window, "ResetBtn")->isEnabled());
    }

    // Names people really give their files, typed into the dialog: the
    // caption names them as they are, only "/" separates the folder (on all
    // systems but Windows), and no name widens the window.
    void hostileNames_data()
    {
        // All of these name a file that exists, so the dialog must pass them on unchanged.
        QTest::addColumn<QString>("name");
        // A label that detects rich text by itself would swallow the tag and set the rest in
        // italics; the entity in the next row would turn into a bare "&".
        QTest::newRow("markup") << "<i>demo.sk7";
        QTest::newRow("entity") << "a&amp;b.sk7";
        QTest::newRow("backslash") << R"(a\b.sk7)";
        QTest::newRow("colon") << "a:b.sk7";
        // 146 letters and the four characters of the extension. This is the name meant to be too
        // wide for the caption.
        QTest::newRow("150 characters") << QString(146, QLatin1Char('n')) + QStringLiteral(".sk7");
        QTest::newRow("no extension") << "ohne-endung";
        QTest::newRow("dot only at the start") << ".versteckt";
    }
    void hostileNames()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = WriteTestFile(dir.path(), name, ProgramImage(64));
        const QString caption = QStringLiteral("SK7-Programm \"%1\" (64Bytes)").arg(name);
        {
            // The window lives in an inner block, so it is destroyed before the settings are read
            // below, and whatever it stores up to then is included.
            auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
            TK7MemLoaderFm& window = *owned;
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Taken before the file is opened, as the reference for the two size checks after it.
            const QSize minimum = window.minimumSizeHint();
            const QSize size = window.size();
            QVERIFY(ListFolder(window, dir.path()));
            TModalAnswerer answerer;
            Open(window, answerer, path, {});
            QVERIFY(answerer.Seen.isEmpty());
            QCOMPARE(BlockBytes(*Program(window)), ProgramImage(64));
            QCOMPARE(Program(window)->Name, name);
            QCOMPARE(window.OpenDlgFolder(), dir.path());
            // Compares the complete caption, while text() further down returns only what the label
            // has room to show.
            QCOMPARE(ElidedLabelText(Find<QLabel>(window, "ViewPanel")), caption);
            QCOMPARE(Find<QLabel>(window, "ViewPanel")->textFormat(), Qt::PlainText);
            // A long caption must not raise the minimum size either, or the layout would force the
            // window wider later on.
            QCOMPARE(window.minimumSizeHint(), minimum);
            QCOMPARE(window.size(), size);
            const QString shown = Find<QLabel>(window, "ViewPanel")->text();
            const QFontMetrics metrics = Find<QLabel>(window, "ViewPanel")->fontMetrics();
            QVERIFY(metrics.horizontalAdvance(shown) <= Find<QLabel>(window, "ViewPanel")->contentsRect().width());
            // Whether a caption fits depends on the font of the machine, so the test follows what
            // is shown instead of assuming it from the name.
            if (shown == caption) {
                QVERIFY(Find<QLabel>(window, "ViewPanel")->toolTip().isEmpty());
            } else {
                // Elided in the middle: both ends stay, the whole is the tool tip.
                QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
                QVERIFY(shown.startsWith(QStringLiteral("SK7-Programm \"")));
                QVERIFY(shown.endsWith(QStringLiteral(".sk7\" (64Bytes)")));
                // The tool tip breaks only where a screen needs it.
                QTextDocument tip;
                // The tool tip is rich text. Reading it through a document resolves the markup, so
                // that it can be compared with the plain caption.
                tip.setHtml(Find<QLabel>(window, "ViewPanel")->toolTip());
                QString whole = tip.toPlainText();
                // The line breaks only serve the layout; once they are taken out, not a character
                // of the caption may be missing or added.
                whole.remove(QLatin1Char('\n'));
                QCOMPARE(whole, caption);
                for (const QString& line : tip.toPlainText().split(QLatin1Char('\n')))
                    QVERIFY(metrics.horizontalAdvance(line) < 800);
            }
            // Waits for the upload to end before the window goes away at the end of the block.
            QTRY_COMPARE(StatusBeforeFigures(window), QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
        }
        // The window's size and the folder are what the next start gets.
        QSettings store(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
        // The same width is expected after the 150-character name as after the short ones.
        QCOMPARE(store.value("WindowParams/Width").toString(), QStringLiteral("629"));
        QCOMPARE(store.value("Directories/LastOpen").toString(), dir.path());
    }

    // The default extension "bin" goes only to a name without any extension
    // that names no file.
    void defaultExtension_data()
    {
        // The files that exist, the name typed without its folder, and the file that should be
        // opened.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opened"); // empty: nothing to open
        // An exact match wins: the extension is not tried while a file of the typed name exists.
        QTest::newRow("existing file without extension") << QStringList{"prog", "prog.bin"} << "prog" << "prog";
        QTest::newRow("only the .bin exists") << QStringList{"prog.bin"} << "prog" << "prog.bin";
        QTest::newRow("name with an extension") << QStringList{"prog.sk7", "prog.sk7.bin"} << "prog.sk7"
                                                << "prog.sk7";
        QTest::newRow("neither exists") << QStringList{} << "prog" << "";
    }
    void defaultExtension()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, typed);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        // Every file begins with its own name, so its contents reveal which one was opened. That
        // also moves the identifier away from the start, which is why the box has to be ignored
        // below.
        for (const QString& file : files)
            WriteTestFile(dir.path(), file, file.toUtf8() + ProgramImage(32));
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        QVERIFY(ListFolder(window, dir.path()));
        TModalAnswerer answerer;
        if (opened.isEmpty()) {
            // Only the error box is answered here, as there are no contents that could bring up
            // the identifier question.
            Open(window, answerer, dir.filePath(typed), {QStringLiteral("OK")});
            QCOMPARE(answerer.Seen.size(), 1);
            QCOMPARE(answerer.Seen[0].Text, CannotOpen);
            // The message names the path that was tried last: "prog" was typed, and "prog.bin" is
            // reported as missing.
            QCOMPARE(answerer.Seen[0].Detail,
                     QStringLiteral("Die Datei \"%1\" gibt es nicht.").arg(dir.filePath(typed + QStringLiteral(".bin"))));
            return;
        }
        // The answer is for the missing identifier, caused by the file name written in front of
        // the image.
        Open(window, answerer, dir.filePath(typed), {QStringLiteral("&Ignorieren")});
        QCOMPARE(Program(window)->Name, opened);
        QCOMPARE(BlockBytes(*Program(window)), opened.toUtf8() + ProgramImage(32));
    }

    // "alle Dateien (*.*)" lists names without a dot too; the first entry
    // lists only programs.
    void allFilesMeansAll()
    {
        QTemporaryDir dir;
        WriteTestFile(dir.path(), QStringLiteral("ohne-endung"), ProgramImage(16));
        WriteTestFile(dir.path(), QStringLiteral("demo.sk7"), ProgramImage(16));
        // Nothing is opened in this test, so the window is created directly and gets no server.
        TK7MemLoaderFm window;
        QFileDialog* dialog = OpenDlgOnceShown(window);
        QVERIFY(dialog);
        dialog->setDirectory(dir.path());
        dialog->selectNameFilter(dialog->nameFilters().constFirst());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* model = dialog->findChild<QFileSystemModel*>();
        // This is the object name Qt gives the type list inside its own dialog; it is not set by
        // the program.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(model && types);
        // The names the list shows; the model fills the folder in the background.
        const auto listed = [model, &dir] {
            // The folder's index is looked up anew on each call, since the model may still be
            // filling or filtering it.
            const QModelIndex folder = model->index(dir.path());
            QStringList names;
            for (int row = 0; row < model->rowCount(folder); ++row)
                names << model->index(row, 0, folder).data().toString();
            // Sorted so that the result does not depend on the order in which the model keeps its
            // rows.
            names.sort();
            return names;
        };
        // Only the program file passes the first filter; this also proves that the folder has been
        // read before the type is changed.
        QTRY_COMPARE(listed(), QStringList{QStringLiteral("demo.sk7")});

        // Chosen as a user does, with the keyboard in the list of types.
        types->setFocus();
        // End jumps to the last entry, so "alle Dateien" has to stay last in the list.
        QTest::keyClick(types, Qt::Key_End);
        QCOMPARE(types->currentText(), QStringLiteral("alle Dateien (*.*)"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QTRY_COMPARE(listed(), (QStringList{QStringLiteral("demo.sk7"), QStringLiteral("ohne-endung")}));
        dialog->reject();
    }

    // A file that yields fewer bytes than its size claims gives an image of
    // what it yields, not one padded with zeros.
    void fileShorterThanItsSize()
    {
        // Files in Linux's sysfs usually report a full memory page as their size, however little
        // they contain.
        const QString path = QStringLiteral("/sys/devices/system/cpu/online");
        const QByteArray held = HeldIfShorterThanItsSize(path);
        // A null array, as opposed to an empty one, means that this system offers no such file;
        // the test is then skipped, not failed.
        if (held.isNull())
            QSKIP("no kernel file that claims more than it holds");
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        // The contents do not begin with the identifier, so the box must appear; Abort ends the
        // opening there.
        Open(window, answerer, path, {QStringLiteral("&Abbrechen")});
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text, NoIdBox);
        // The caption has to show the number of bytes actually read, not the size the file system
        // claims.
        QCOMPARE(ElidedLabelText(Find<QLabel>(window, "ViewPanel")),
                 QStringLiteral("SK7-Programm \"online\" (%1Bytes)").arg(held.size()));
        QCOMPARE(Program(window)->Size(), 0);
        // After Abort the window must be idle again, ready for the next opening.
        QCOMPARE(window.OperationState(), TK7MemLoaderFm::opIdle);
    }

    // A server that cannot be started: the box keeps its text and names the
    // cause below it, in German, with the path.
    void serverMissing()
    {
        TK7MemLoaderFm window;
        // No server runs under this fresh name, so the link has to try to start one.
        Find<TQBP_AutoServ>(window, "QBP")->ServerName = UniqueServerName(QStringLiteral("none"));
        QTemporaryDir other;
        // The temporary folder is new and empty, so the program path is certain not to exist.
        const QString server = other.filePath(QStringLiteral("qbp-server"));
        Find<TQBP_AutoServ>(window, "QBP")->ServerProgram = server;
        TModalAnswerer answerer;
        // The image is valid and small enough, so the only box can be the one about the server.
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("ok.sk7"), ProgramImage(64)),
             {QStringLiteral("OK")});
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text, CannotOpen);
        QCOMPARE(answerer.Seen[0].Detail,
                 QStringLiteral("Der QBP-Server \"%1\" wurde nicht gefunden.").arg(server));
        QCOMPARE(window.StatusText(), CannotOpen);
        // Unlike with an unreadable file, the image stays loaded: reading it succeeded and only
        // the connection failed.
        QCOMPARE(Program(window)->Size(), 64);
    }

    // Each open replaces the image completely, also by a shorter one.
    void shorterImageReplacesLonger()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("long.sk7"), ProgramImage(500)), {});
        QByteArray shorter = ProgramImage(50);
        // Byte 20 lies behind the identifier, so no box appears. The change tells the short image
        // from the first 50 bytes of the long one, should the block merely have been shortened.
        shorter[20] = 'Q';
        // This second opening does not wait for the first upload to finish.
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("short.sk7"), shorter), {});
        QVERIFY(answerer.Seen.isEmpty());
        QCOMPARE(BlockBytes(*Program(window)), shorter);
        QCOMPARE(Find<QLabel>(window, "ViewPanel")->text(), QStringLiteral("SK7-Programm \"short.sk7\" (50Bytes)"));
    }
};

// The tests use real widgets and therefore need a QApplication, which this macro creates.
QTEST_MAIN(TestOpenProgram)
#include "tst_OpenProgram.moc"
