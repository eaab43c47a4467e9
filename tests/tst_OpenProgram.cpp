// Opening a program file from the tool bar: the dialog, the load, the caption,
// the size and identifier checks with their answers, and what each outcome
// leaves behind, up to the hand-over to the upload (a test server of its own
// answers it).

#include "LoaderLink.h"
#include "TestSupport.h"

#include "app/ElidedLabel.h"
#include "app/K7MemLoad.h"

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

const QString Opening = QStringLiteral("Öffnen einer SK7-Binärdatei...");
const QString TooLarge = QStringLiteral("Die Binärdatei ist zu groß (>30KByte) für das K7-Telefon.");
const QString NoIdStatus = QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm. (SK7PRG)");
const QString NoIdBox = QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm.\n"
                                       "(Die Kennung \"SK7PRG\" ist nicht vorhanden.)");
const QString CannotOpen = QStringLiteral("Konnte SK7-Programm nicht öffnen!");

QByteArray BlockBytes(const TMemoryObj& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.Data.data()), block.Size());
}

} // namespace

class TestOpenProgram : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;

    void Open(TK7MemLoaderFm& window, TModalAnswerer& answerer, const QString& path, const QStringList& answers)
    {
        answerer.Expect(path);
        for (const QString& a : answers)
            answerer.Expect(a);
        window.OpenBtn->click();
        QVERIFY(answerer.AllAnswered());
        QCOMPARE(answerer.Unexpected, 0);
    }

    // Lists the folder in the open dialog once, so that the next opening
    // finds it loaded, as a user's dialog is by the time they type.
    static bool ListFolder(TK7MemLoaderFm& window, const QString& folder)
    {
        auto* model = window.OpenDialog()->findChild<QFileSystemModel*>();
        if (!model)
            return false;
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        window.OpenDialog()->setDirectory(folder);
        window.OpenDialog()->show();
        const bool listed = QTest::qWaitFor([&] {
            for (const QList<QVariant>& arguments : loaded)
                if (arguments.at(0).toString() == folder)
                    return true;
            return false;
        });
        window.OpenDialog()->hide();
        window.OpenDlgInitialDir = folder;
        return listed;
    }

private slots:
    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("status");

        QByteArray noId = ProgramImage(100);
        noId[5] = 'X';
        QByteArray bothWrong = ProgramImage(30720);
        bothWrong[0] = 's';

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
        QTest::newRow("too large, Abort skips the identifier")
            << bothWrong << QStringList{"&Abbrechen"} << QStringList{TooLarge} << false << QString();
        QTest::newRow("no identifier, Ignore") << noId << QStringList{"&Ignorieren"} << QStringList{NoIdBox} << true
                                               << NoIdStatus;
        QTest::newRow("no identifier, Abort") << noId << QStringList{"&Abbrechen"} << QStringList{NoIdBox} << false
                                              << QString();
        QTest::newRow("both wrong, Ignore twice") << bothWrong << QStringList{"&Ignorieren", "&Ignorieren"}
                                                  << QStringList{TooLarge, NoIdBox} << true << NoIdStatus;
        QTest::newRow("five bytes") << QByteArray("SK7PR") << QStringList{"&Ignorieren"} << QStringList{NoIdBox}
                                    << true << NoIdStatus;
        QTest::newRow("identifier then anything") << QByteArray("SK7PRG\xff\x00\x01", 9) << QStringList()
                                                  << QStringList() << true << Opening;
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

        const QString path = WriteTestFile(Dir.path(), QStringLiteral("demo.sk7"), file);
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        Open(window, answerer, path, answers);

        QStringList seen;
        for (const auto& box : answerer.Seen) {
            seen << box.Text;
            QCOMPARE(box.Caption, QStringLiteral("Fehler"));
            QCOMPARE(box.Buttons, QStringList({"&Abbrechen", "&Ignorieren"}));
        }
        QCOMPARE(seen, boxes);
        QCOMPARE(BlockBytes(*window.ProgramBlock), kept ? file : QByteArray());
        QCOMPARE(window.ViewPanel->text(), QStringLiteral("SK7-Programm \"demo.sk7\" (%1Bytes)").arg(file.size()));
        QCOMPARE(window.ProgramBlock->Name, QStringLiteral("demo.sk7"));
        QCOMPARE(window.StatusText(), status);
        QCOMPARE(window.OpenDlgInitialDir, Dir.path());
        QVERIFY(!window.RunBtn->isEnabled());
        QVERIFY(!window.ResetBtn->isEnabled());
        QVERIFY(!window.AusBtn->isEnabled());
        QVERIFY(window.OpenBtn->isEnabled());
        QVERIFY(window.ConSetupBtn->isEnabled());
        // The upload starts with the identification whenever the block holds bytes.
        const bool uploads = kept && !file.isEmpty();
        QCOMPARE(window.OperationState(), uploads ? TK7MemLoaderFm::opIdentify : TK7MemLoaderFm::opIdle);
        QCOMPARE(window.QBP->Connected(), uploads);
    }

    void dumpShowsTheLoadedImage()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TModalAnswerer answerer;
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("show.sk7"), ProgramImage(100)), {});
        QTRY_COMPARE(window.DumpView->TotalRows, 7);
        QVERIFY(window.DumpView->VisibleRows > 0);
    }

    void cancelLeavesEverything()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        const QString path = WriteTestFile(Dir.path(), QStringLiteral("first.sk7"), ProgramImage(64));
        Open(window, answerer, path, {});
        QTRY_COMPARE(StatusBeforeFigures(window), QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
        const QString caption = window.ViewPanel->text();
        window.SetStatus(QStringLiteral("anders"));

        Open(window, answerer, TModalAnswerer::CloseBox, {});
        QCOMPARE(BlockBytes(*window.ProgramBlock), ProgramImage(64));
        QCOMPARE(window.ViewPanel->text(), caption);
        QCOMPARE(window.OpenDlgInitialDir, Dir.path());
        QCOMPARE(window.StatusText(), Opening);
    }

    // A file that cannot be read ends in the error box and the same status
    // text; the folder was taken before the load and stays.
    void unreadableFile()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("old.sk7"), ProgramImage(40)), {});
        QTRY_COMPARE(StatusBeforeFigures(window), QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
        QTemporaryDir other;
        Open(window, answerer, other.filePath(QStringLiteral("missing.sk7")), {QStringLiteral("OK")});
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text, CannotOpen);
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(answerer.Seen[0].Buttons, QStringList({"OK"}));
        QCOMPARE(window.StatusText(), CannotOpen);
        QCOMPARE(window.OpenDlgInitialDir, other.path());
        QCOMPARE(window.ProgramBlock->Size(), 0);
        QVERIFY(!window.ResetBtn->isEnabled());
    }

    // Names people really give their files, typed into the dialog: the
    // caption names them as they are, only "/" separates the folder (on all
    // systems but Windows), and no name widens the window.
    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("markup") << "<i>demo.sk7";
        QTest::newRow("entity") << "a&amp;b.sk7";
        QTest::newRow("backslash") << R"(a\b.sk7)";
        QTest::newRow("colon") << "a:b.sk7";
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
            auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
            TK7MemLoaderFm& window = *owned;
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QSize minimum = window.minimumSizeHint();
            const QSize size = window.size();
            QVERIFY(ListFolder(window, dir.path()));
            TModalAnswerer answerer;
            Open(window, answerer, path, {});
            QVERIFY(answerer.Seen.isEmpty());
            QCOMPARE(BlockBytes(*window.ProgramBlock), ProgramImage(64));
            QCOMPARE(window.ProgramBlock->Name, name);
            QCOMPARE(window.OpenDlgInitialDir, dir.path());
            QCOMPARE(ElidedLabelText(window.ViewPanel), caption);
            QCOMPARE(window.ViewPanel->textFormat(), Qt::PlainText);
            QCOMPARE(window.minimumSizeHint(), minimum);
            QCOMPARE(window.size(), size);
            const QString shown = window.ViewPanel->text();
            const QFontMetrics metrics = window.ViewPanel->fontMetrics();
            QVERIFY(metrics.horizontalAdvance(shown) <= window.ViewPanel->contentsRect().width());
            if (shown == caption) {
                QVERIFY(window.ViewPanel->toolTip().isEmpty());
            } else {
                // Elided in the middle: both ends stay, the whole is the tool tip.
                QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
                QVERIFY(shown.startsWith(QStringLiteral("SK7-Programm \"")));
                QVERIFY(shown.endsWith(QStringLiteral(".sk7\" (64Bytes)")));
                // The tool tip breaks only where a screen needs it.
                QTextDocument tip;
                tip.setHtml(window.ViewPanel->toolTip());
                QString whole = tip.toPlainText();
                whole.remove(QLatin1Char('\n'));
                QCOMPARE(whole, caption);
                for (const QString& line : tip.toPlainText().split(QLatin1Char('\n')))
                    QVERIFY(metrics.horizontalAdvance(line) < 800);
            }
            QTRY_COMPARE(StatusBeforeFigures(window), QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
        }
        // The window's size and the folder are what the next start gets.
        QSettings store(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
        QCOMPARE(store.value("WindowParams/Width").toString(), QStringLiteral("629"));
        QCOMPARE(store.value("Directories/LastOpen").toString(), dir.path());
    }

    // The default extension "bin" goes only to a name without any extension
    // that names no file.
    void defaultExtension_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opened"); // empty: nothing to open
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
        for (const QString& file : files)
            WriteTestFile(dir.path(), file, file.toUtf8() + ProgramImage(32));
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        QVERIFY(ListFolder(window, dir.path()));
        TModalAnswerer answerer;
        if (opened.isEmpty()) {
            Open(window, answerer, dir.filePath(typed), {QStringLiteral("OK")});
            QCOMPARE(answerer.Seen.size(), 1);
            QCOMPARE(answerer.Seen[0].Text, CannotOpen);
            QCOMPARE(answerer.Seen[0].Detail,
                     QStringLiteral("Die Datei \"%1\" gibt es nicht.").arg(dir.filePath(typed + QStringLiteral(".bin"))));
            return;
        }
        Open(window, answerer, dir.filePath(typed), {QStringLiteral("&Ignorieren")});
        QCOMPARE(window.ProgramBlock->Name, opened);
        QCOMPARE(BlockBytes(*window.ProgramBlock), opened.toUtf8() + ProgramImage(32));
    }

    // "alle Dateien (*.*)" lists names without a dot too; the first entry
    // lists only programs.
    void allFilesMeansAll()
    {
        QTemporaryDir dir;
        WriteTestFile(dir.path(), QStringLiteral("ohne-endung"), ProgramImage(16));
        WriteTestFile(dir.path(), QStringLiteral("demo.sk7"), ProgramImage(16));
        TK7MemLoaderFm window;
        QFileDialog* dialog = window.OpenDialog();
        dialog->setDirectory(dir.path());
        dialog->selectNameFilter(dialog->nameFilters().constFirst());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* model = dialog->findChild<QFileSystemModel*>();
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(model && types);
        // The names the list shows; the model fills the folder in the background.
        const auto listed = [model, &dir] {
            const QModelIndex folder = model->index(dir.path());
            QStringList names;
            for (int row = 0; row < model->rowCount(folder); ++row)
                names << model->index(row, 0, folder).data().toString();
            names.sort();
            return names;
        };
        QTRY_COMPARE(listed(), QStringList{QStringLiteral("demo.sk7")});

        // Chosen as a user does, with the keyboard in the list of types.
        types->setFocus();
        QTest::keyClick(types, Qt::Key_End);
        QCOMPARE(types->currentText(), QStringLiteral("alle Dateien (*.*)"));
        QTRY_COMPARE(listed(), (QStringList{QStringLiteral("demo.sk7"), QStringLiteral("ohne-endung")}));
        dialog->reject();
    }

    // A file that yields fewer bytes than its size claims gives an image of
    // what it yields, not one padded with zeros.
    void fileShorterThanItsSize()
    {
        const QString path = QStringLiteral("/sys/devices/system/cpu/online");
        const QByteArray held = HeldIfShorterThanItsSize(path);
        if (held.isNull())
            QSKIP("no kernel file that claims more than it holds");
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        Open(window, answerer, path, {QStringLiteral("&Abbrechen")});
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text, NoIdBox);
        QCOMPARE(ElidedLabelText(window.ViewPanel), QStringLiteral("SK7-Programm \"online\" (%1Bytes)").arg(held.size()));
        QCOMPARE(window.ProgramBlock->Size(), 0);
        QCOMPARE(window.OperationState(), TK7MemLoaderFm::opIdle);
    }

    // A server that cannot be started: the box keeps its text and names the
    // cause below it, in German, with the path.
    void serverMissing()
    {
        TK7MemLoaderFm window;
        window.QBP->ServerName = UniqueServerName(QStringLiteral("none"));
        QTemporaryDir other;
        const QString server = other.filePath(QStringLiteral("qbp-server"));
        window.QBP->ServerProgram = server;
        TModalAnswerer answerer;
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("ok.sk7"), ProgramImage(64)),
             {QStringLiteral("OK")});
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text, CannotOpen);
        QCOMPARE(answerer.Seen[0].Detail,
                 QStringLiteral("Der QBP-Server \"%1\" wurde nicht gefunden.").arg(server));
        QCOMPARE(window.StatusText(), CannotOpen);
        QCOMPARE(window.ProgramBlock->Size(), 64);
    }

    // Each open replaces the image completely, also by a shorter one.
    void shorterImageReplacesLonger()
    {
        auto owned = LoaderWindow(UniqueServerName(QStringLiteral("open")));
        TK7MemLoaderFm& window = *owned;
        TModalAnswerer answerer;
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("long.sk7"), ProgramImage(500)), {});
        QByteArray shorter = ProgramImage(50);
        shorter[20] = 'Q';
        Open(window, answerer, WriteTestFile(Dir.path(), QStringLiteral("short.sk7"), shorter), {});
        QVERIFY(answerer.Seen.isEmpty());
        QCOMPARE(BlockBytes(*window.ProgramBlock), shorter);
        QCOMPARE(window.ViewPanel->text(), QStringLiteral("SK7-Programm \"short.sk7\" (50Bytes)"));
    }
};

QTEST_MAIN(TestOpenProgram)
#include "tst_OpenProgram.moc"
