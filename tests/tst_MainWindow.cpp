// The main window as it comes up: components, texts, hints, enabled states,
// tab order, the view menu, and the conventions for boxes and errors.

#include "TestSupport.h"

#include "FrequencyPage.h"

#include "WindowParts.h"
#include "ui/QtGerman.h"
#include "ui/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QDir>
#include <QTest>
#include <QHash>
#include <QHelpEvent>
#include <QToolBar>
#include <QToolTip>
#include <QToolButton>

namespace {
// Set once by main() before the tests run. qtTextsInGerman reads it, so that a missing translation
// is reported as such and not as a puzzling English text.
bool QtGermanLoaded = false;
}

// Builds the main window anew in the tests that need one, so that what passes from test to test is
// mainly the stored settings, cleared by init(). Find looks a part up by its object name and gives
// null if it is not there. The frequency page has no controls until it is first shown, which is
// why many tests select FrqCalcSheet before anything else. Boxes and dialogs hold up the caller
// until they are answered, so a TModalAnswerer must have its answers before the call that opens
// them; its Unexpected counter then has to stay 0.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each row. Without it a folder stored by
    // openDialogBuiltOnFirstUse, for example, would still be there for the next window.
    void init() { ClearStoredSettings(); }

    void comesUpAsDesigned()
    {
        TK7MemLoaderFm window;
        QCOMPARE(window.objectName(), QStringLiteral("K7MemLoaderFm"));
        QCOMPARE(window.windowTitle(), QStringLiteral("K7 Memory Loader"));
        // Place and size are read without showing the window, so these are the design's numbers
        // and not what a window manager made of them.
        QCOMPARE(window.pos(), QPoint(21, 100));
        QCOMPARE(window.size(), QSize(621, 284));
        QCOMPARE(Find<QTabWidget>(window, "Pages")->currentWidget(), Find<QWidget>(window, "View"));
        QCOMPARE(Find<QTabWidget>(window, "Pages")->tabText(0), QStringLiteral("Ansicht"));
        QCOMPARE(Find<QTabWidget>(window, "Pages")->tabText(1), QStringLiteral("Frequenzberechnung"));
        QCOMPARE(Find<QLabel>(window, "ViewPanel")->text(), QStringLiteral("SK7-Programm"));
        QVERIFY(window.StatusText().isEmpty());
        QVERIFY(Find<QProgressBar>(window, "ProgressBar")->isHidden());
        // The range is one of addresses, not of percent. It starts at the program's base address,
        // 0x0800, and spans 0x7FFF - 0x0800 = 30719 steps. An idle bar therefore stands at 0x0800
        // and not at 0.
        QCOMPARE(Find<QProgressBar>(window, "ProgressBar")->minimum(), 0x0800);
        QCOMPARE(Find<QProgressBar>(window, "ProgressBar")->maximum(), 0x7FFF);
        QCOMPARE(Find<QProgressBar>(window, "ProgressBar")->value(), 0x0800);
        QCOMPARE(window.OperationState(), TK7MemLoaderFm::opIdle);
        QVERIFY(!Find<TConversation>(window, "Conversation")->TransmitterOn());
        QVERIFY(Program(window)); // the block the dump shows
        QCOMPARE(Program(window)->MemoryType, 1);
        QCOMPARE(Program(window)->Name, QStringLiteral("SK7-Userprogram"));
        QCOMPARE(Program(window)->BaseAddress, 0x0800);
        // The window holds a program from the start, named and with a base address but without a
        // byte in it.
        QCOMPARE(Program(window)->Size(), 0);
        QCOMPARE(Find<TDataDump>(window, "DumpView")->parentWidget(), Find<QWidget>(window, "View"));
        QCOMPARE(MakeToolPictures(window.palette()).size(), 10);
        for (const QPixmap& picture : MakeToolPictures(window.palette()))
            QCOMPARE(picture.size(), QSize(16, 16));
    }

    // The class is compared by the exact name in the meta object. A control replaced by a subclass
    // with its own Q_OBJECT needs its new class name here.
    void everyComponentByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        for (auto [name, cls] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Panel", "QFrame"}, {"ToolBar", "QToolBar"}, {"OpenBtn", "QToolButton"},
                 {"ToolButton1", "QFrame"}, {"RunBtn", "QToolButton"}, {"ToolButton2", "QFrame"},
                 {"ResetBtn", "QToolButton"}, {"AusBtn", "QToolButton"}, {"ToolButton3", "QFrame"},
                 {"ConSetupBtn", "QToolButton"}, {"ProgressBar", "QProgressBar"}, {"Pages", "QTabWidget"},
                 {"View", "QWidget"}, {"ViewPanel", "QLabel"}, {"DumpView", "TDataDump"},
                 {"FrqCalcSheet", "TFrqCalcSheet"}, {"StatusBar", "QStatusBar"}, {"RxFrqLabel", "QLabel"},
                 {"RxFreqEdit", "QLineEdit"}, {"TxFrqLabel", "QLabel"}, {"TXFrqOutLabel", "QLabel"},
                 {"OszLabel", "QLabel"}, {"OsZOut", "QLabel"}, {"Label1", "QLabel"},
                 {"GesTeilerOut", "QLabel"}, {"ATeilerLabel", "QLabel"}, {"ATeilerEdit", "QLineEdit"},
                 {"NTeilerLabel", "QLabel"}, {"NTeilerEdit", "QLineEdit"}, {"DescrLabel", "QLabel"},
                 {"PAPowerLabel", "QLabel"}, {"TXPowerEdit", "QLineEdit"}, {"RxFreqBtn", "QPushButton"},
                 {"SendFreqBtn", "QPushButton"}, {"TXEinAusBtn", "QPushButton"},
                 {"AnsichtMnu", "QMenu"}})
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls);
    }
    void everyComponentByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        TK7MemLoaderFm window;
        // The frequency page's controls come with its first showing.
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        const QList<QWidget*> found = window.findChildren<QWidget*>(name);
        // The search covers the whole tree below the window. Two widgets of one name would leave
        // it open which of them a lookup by name returns; with none, found[0] below would be out
        // of range.
        QCOMPARE(found.size(), 1);
        QCOMPARE(QString::fromLatin1(found[0]->metaObject()->className()), className);
    }

    // Each button's hint is the command's text followed by its key.
    void toolButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("OpenBtn") << "OpenBtn" << "Öffnet eine SK7-Binärdatei" << QKeySequence(Qt::CTRL | Qt::Key_O) << true;
        // The one button in the table that starts disabled, in a window into which no file has
        // been loaded.
        QTest::newRow("RunBtn") << "RunBtn" << "Startet Programm im RAM des K7" << QKeySequence(Qt::Key_F9) << false;
        QTest::newRow("ResetBtn") << "ResetBtn" << "Reset des K7" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R) << true;
        QTest::newRow("AusBtn") << "AusBtn" << "K7 ausschalten" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X) << true;
        QTest::newRow("ConSetupBtn") << "ConSetupBtn" << "Öffnet den Verbindungsdialog des QBP-Servers"
                                     << QKeySequence(Qt::CTRL | Qt::Key_Comma) << true;
    }
    void toolButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QKeySequence, key);
        QFETCH(bool, enabled);
        // How a key is written depends on the platform and the translation, so the expected hint
        // is put together at run time instead of standing in the table.
        const QString hint = QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText));
        TK7MemLoaderFm window;
        auto* button = window.findChild<QToolButton*>(name);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(button->width(), 23);

        // The hint shows when the mouse rests on the button, disabled or not.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint centre = button->rect().center();
        // The event stands for a mouse at rest, which spares the test the real delay. Qt delivers
        // it to disabled widgets too, unlike clicks.
        QHelpEvent rest(QEvent::ToolTip, centre, button->mapToGlobal(centre));
        QApplication::sendEvent(button, &rest);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), hint);
        // Sends the tip away, so that the next row does not start with the old one on the screen.
        QToolTip::hideText();
    }

    // The commands' keys: each its own, and none that the window's fields
    // and pages or the desktop take for themselves: a standard key only for
    // the command of that meaning, no Enter, Tab or Ctrl+Tab, nothing with
    // Alt, no Ctrl+F1 to F12 (workspaces). The menus name them.
    void commandKeysClashWithNothing()
    {
        TK7MemLoaderFm window;
        // The commands that may carry a standard key, and the one each may carry. For a command
        // not listed, value() gives UnknownKey below, and then no standard key is accepted.
        const QHash<QString, QKeySequence::StandardKey> meaning{{QStringLiteral("OpenAct"), QKeySequence::Open},
                                                                {QStringLiteral("ReloadAct"), QKeySequence::Refresh},
                                                                {QStringLiteral("AbbrechenAct"), QKeySequence::Cancel}};
        // The standard keys are listed through the enum's meta object, so those that a newer Qt
        // adds are covered without a change here.
        const QMetaEnum standardKeys = QMetaEnum::fromType<QKeySequence::StandardKey>();
        QHash<QKeySequence, QString> owner;
        for (const QAction* command : window.findChildren<QAction*>()) {
            const QKeySequence key = command->shortcut();
            // Actions without a key are left out. They would all share the empty sequence, and the
            // second of them would count as a clash.
            if (key.isEmpty())
                continue;
            const QString name = command->objectName();
            QVERIFY2(!owner.contains(key), qPrintable(name + QStringLiteral(" and ") + owner.value(key)));
            owner.insert(key, name);
            // A single stroke is required, because from here on key[0] stands for the whole
            // sequence.
            QCOMPARE(key.count(), 1);
            const QKeyCombination combination = key[0];
            const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
            QVERIFY2(!(modifiers & Qt::AltModifier), qPrintable(name));
            // Only Ctrl by itself is excluded: Ctrl+Shift+F9 would pass, as its modifiers are not
            // equal to ControlModifier.
            QVERIFY2(!(modifiers == Qt::ControlModifier && combination.key() >= Qt::Key_F1 && combination.key() <= Qt::Key_F12),
                     qPrintable(name));
            for (const QKeySequence& taken : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Tab),
                                             QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                                             QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
                QVERIFY2(key != taken, qPrintable(name));
            for (int i = 0; i < standardKeys.keyCount(); ++i) {
                const auto standard = QKeySequence::StandardKey(standardKeys.value(i));
                // keyBindings() answers for the platform the test runs on. If a key has several
                // standard meanings there, each must be the one allowed to the command, so a
                // second meaning fails even for a listed command.
                if (QKeySequence::keyBindings(standard).contains(key))
                    QVERIFY2(meaning.value(name, QKeySequence::UnknownKey) == standard,
                             qPrintable(name + QStringLiteral(" takes ") + QLatin1String(standardKeys.key(i))));
            }
        }
        // Every command of the tool bar, the choice of telephone and the cancel button.
        for (const char* command : {"OpenAct", "ReloadAct", "RunAct", "ResetAct", "AusAct", "ConSetupAct",
                                    "ServerChoiceMnu", "AbbrechenAct"})
            QVERIFY2(owner.values().contains(QLatin1String(command)), command);
        // The entries of this menu show their key twice, beside the entry and at the end of its
        // hint, and neither may be missing.
        for (QAction* item : Find<QMenu>(window, "ConSetupMnu")->actions()) {
            QVERIFY2(!item->shortcut().isEmpty() && item->isShortcutVisibleInContextMenu(), qPrintable(item->text()));
            QVERIFY(item->toolTip().endsWith(QStringLiteral(" (%1)").arg(item->shortcut().toString(QKeySequence::NativeText))));
        }
    }

    void toolBarOrder()
    {
        TK7MemLoaderFm window;
        window.show();
        // The tool bar lays its buttons out when the window is shown, so their x is worth reading
        // only after that.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<QWidget*> order = Widgets(
            window,
            {"OpenBtn", "ToolButton1", "RunBtn", "ToolButton2", "ResetBtn", "AusBtn", "ToolButton3", "ConSetupBtn"});
        // Strictly rising x shows the order from left to right; the names are listed in that
        // order.
        for (int i = 1; i < order.size(); ++i)
            QVERIFY2(order[i - 1]->x() < order[i]->x(), qPrintable(order[i]->objectName()));
        QVERIFY(Find<QToolBar>(window, "ToolBar")->geometry().right() < Find<QProgressBar>(window, "ProgressBar")->x());
        // Edge to edge from the bar's left edge, in the window's font.
        const QList<QWidget*> row = Widgets(window,
                                            {"OpenBtn", "OpenMnuBtn", "ReloadBtn", "ToolButton1", "RunBtn",
                                             "ToolButton2", "ResetBtn", "AusBtn", "ToolButton3", "ConSetupBtn"});
        QCOMPARE(row.constFirst()->x(), 0);
        for (int i = 1; i < row.size(); ++i) {
            // right() is x + width - 1 in Qt, hence the + 1: a button at 0 that is 23 wide has
            // right() 22, and its neighbour must start at 23.
            QCOMPARE(row[i]->x(), row[i - 1]->geometry().right() + 1);
            QCOMPARE(row[i]->y(), row.constFirst()->y());
        }
        for (QWidget* item : row)
            QCOMPARE(item->font(), window.font());
    }

    void progressBarKeepsToTheRightEdge()
    {
        TK7MemLoaderFm window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // 450 + 163 = 613 leaves 8 pixels to the right edge of a window 621 wide. At 821 the same
        // 8 pixels put the bar at 821 - 8 - 163 = 650. Its y does not follow the height.
        QCOMPARE(Find<QProgressBar>(window, "ProgressBar")->geometry(), QRect(450, 10, 163, 13));
        window.resize(821, 300);
        QTRY_COMPARE(Find<QProgressBar>(window, "ProgressBar")->x(), 650);
        QCOMPARE(Find<QProgressBar>(window, "ProgressBar")->y(), 10);
    }

    void frequencyPageControls_data()
    {
        QTest::addColumn<QString>("name");
        // A size of -1 x -1 marks a label whose size depends on its font. For such a row only the
        // position is compared, and that the text fits.
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // Written with a comma, which holds because main() sets a German locale.
        // designNumbersInTheUsersLocale covers the decimal point.
        QTest::newRow("RxFreqEdit") << "RxFreqEdit" << QRect(16, 32, 96, 25) << "430,000";
        QTest::newRow("TXFrqOutLabel") << "TXFrqOutLabel" << QRect(115, 36, 86, 18) << "440,0000";
        QTest::newRow("OsZOut") << "OsZOut" << QRect(204, 36, 85, 16) << "385,000";
        QTest::newRow("GesTeilerOut") << "GesTeilerOut" << QRect(292, 36, 88, 13) << "0";
        QTest::newRow("ATeilerEdit") << "ATeilerEdit" << QRect(392, 32, 36, 25) << "000";
        QTest::newRow("NTeilerEdit") << "NTeilerEdit" << QRect(440, 32, 64, 25) << "0000";
        QTest::newRow("TXPowerEdit") << "TXPowerEdit" << QRect(344, 88, 36, 25) << "1";
        QTest::newRow("RxFreqBtn") << "RxFreqBtn" << QRect(16, 122, 89, 26) << "Auslesen";
        QTest::newRow("SendFreqBtn") << "SendFreqBtn" << QRect(120, 122, 89, 26) << "Einstellen";
        QTest::newRow("TXEinAusBtn") << "TXEinAusBtn" << QRect(392, 122, 89, 26) << "Sender ein";
        QTest::newRow("RxFrqLabel") << "RxFrqLabel" << QRect(16, 16, -1, -1) << "Empfangsfrequenz";
        QTest::newRow("TxFrqLabel") << "TxFrqLabel" << QRect(128, 16, -1, -1) << "Sendefrequenz";
        QTest::newRow("OszLabel") << "OszLabel" << QRect(208, 16, -1, -1) << "Oszillatorfrequenz";
        QTest::newRow("Label1") << "Label1" << QRect(320, 16, -1, -1) << "Gesamtteiler";
        QTest::newRow("ATeilerLabel") << "ATeilerLabel" << QRect(392, 16, -1, -1) << "A-Teiler";
        QTest::newRow("NTeilerLabel") << "NTeilerLabel" << QRect(440, 16, -1, -1) << "N-Teiler";
        QTest::newRow("DescrLabel") << "DescrLabel" << QRect(168, 64, -1, -1)
                                    << "Gesamtteiler = (Empfangsfrequenz - 45MHz) / 12,5kHz = N * P + A";
        QTest::newRow("PAPowerLabel") << "PAPowerLabel" << QRect(232, 96, -1, -1) << "Ausgangsleistung PA:";
    }
    void frequencyPageControls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        TK7MemLoaderFm window;
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        QWidget* control = Find<QWidget>(window, "FrqCalcSheet")->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget(), Find<QWidget>(window, "FrqCalcSheet"));
        // A positive width means that the row gives the full rectangle.
        if (geometry.width() > 0)
            QCOMPARE(control->geometry(), geometry);
        else
            QCOMPARE(control->pos(), geometry.topLeft());
        if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), text);
            // A label shows its whole text.
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            QCOMPARE(edit->text(), text);
        } else {
            // What is neither label nor edit field is taken for a push button. A row for another
            // kind of control needs its own branch, as the cast would give null here.
            QCOMPARE(qobject_cast<QPushButton*>(control)->text(), text);
        }
    }

    // The page's controls are made when it is first shown, as designed then:
    // shown with it, the buttons at their place in a window made taller
    // before, the focus that was on the other page on the first field; a
    // second showing makes none anew.
    void frequencyPageIsMadeWhenFirstShown()
    {
        TK7MemLoaderFm window;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The page itself exists already, but it is empty; its controls cannot be found until it
        // has been shown.
        QVERIFY(!Find<QLineEdit>(window, "RxFreqEdit"));
        QVERIFY(Find<QWidget>(window, "FrqCalcSheet")->findChildren<QWidget*>().isEmpty());
        // The window grows by 100 before the page is first shown. The controls are then made in a
        // page taller than designed, and the buttons must still land at 122 and not at 222.
        window.resize(700, 384);
        QTRY_COMPARE(window.height(), 384);
        Find<TDataDump>(window, "DumpView")->setFocus();
        QTRY_VERIFY(Find<TDataDump>(window, "DumpView")->hasFocus());

        // Ctrl+Tab goes to the dump, which has the focus. As the dump disappears with its page,
        // the focus must be given to a field of the new one.
        QTest::keyClick(Find<TDataDump>(window, "DumpView"), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(Find<QTabWidget>(window, "Pages")->currentWidget(), Find<QWidget>(window, "FrqCalcSheet"));
        QVERIFY(Find<QLineEdit>(window, "RxFreqEdit"));
        QTRY_VERIFY(Find<QLineEdit>(window, "RxFreqEdit")->hasFocus());
        // A child made after its parent is on the screen stays hidden until it is shown itself, so
        // the visibility of each control is checked.
        for (QWidget* control :
             Find<QWidget>(window, "FrqCalcSheet")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
        for (QPushButton* button : {Find<QPushButton>(window, "RxFreqBtn"), Find<QPushButton>(window, "SendFreqBtn"),
                                    Find<QPushButton>(window, "TXEinAusBtn")})
            QCOMPARE(button->y(), 122);

        QLineEdit* first = Find<QLineEdit>(window, "RxFreqEdit");
        const int controls = Find<QWidget>(window, "FrqCalcSheet")->findChildren<QWidget*>().size();
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "View"));
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        // Pointer and number are both needed: the same pointer alone would not reveal a second set
        // of controls made beside the first.
        QCOMPARE(Find<QLineEdit>(window, "RxFreqEdit"), first);
        QCOMPARE(Find<QWidget>(window, "FrqCalcSheet")->findChildren<QWidget*>().size(), controls);
    }

    // A window taller or wider than its design leaves the page as designed,
    // every control where it was; in a shorter one the three buttons rise
    // with the bottom edge, keeping their x and size.
    void frequencyPageKeepsItsLayout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("buttonsTop");
        QTest::newRow("design") << QSize(621, 284) << 122;
        QTest::newRow("taller by 100") << QSize(700, 384) << 122;
        QTest::newRow("800 x 500") << QSize(800, 500) << 122;
        // 254 is 30 less than the design height of 284, so the buttons rise from 122 to 92. In the
        // taller windows above they stay where they are.
        QTest::newRow("shorter by 30") << QSize(700, 254) << 92;
    }
    void frequencyPageKeepsItsLayout()
    {
        QFETCH(QSize, size);
        QFETCH(int, buttonsTop);
        TK7MemLoaderFm window;
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<QWidget*> controls
            = Find<QWidget>(window, "FrqCalcSheet")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // The rectangles are taken at the design size, before the resize, and serve as the measure
        // for afterwards.
        QHash<QWidget*, QRect> designed;
        for (QWidget* control : controls)
            designed.insert(control, control->geometry());
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        const QList<QPushButton*> buttons{Find<QPushButton>(window, "RxFreqBtn"), Find<QPushButton>(window, "SendFreqBtn"),
                                          Find<QPushButton>(window, "TXEinAusBtn")};
        for (QWidget* control : controls) {
            // moveTop() shifts the rectangle without changing its size, so for the buttons too a
            // different x, width or height is a failure.
            QRect expected = designed.value(control);
            if (buttons.contains(control))
                expected.moveTop(buttonsTop);
            QCOMPARE(control->geometry(), expected);
        }
    }

    // At its smallest the window still shows the whole frequency page, and
    // the buttons that follow the bottom edge cover no other control.
    void frequencyPageAtTheSmallestWindow()
    {
        TK7MemLoaderFm window;
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // 100 x 100 is below the minimum, so Qt stops at minimumSize(). The numbers are not fixed
        // here; the window only has to be smaller than the design in both directions.
        window.resize(100, 100);
        QTRY_COMPARE(window.size(), window.minimumSize());
        QVERIFY2(window.height() < 284 && window.width() < 621, qPrintable(QStringLiteral("%1 x %2")
                                                                              .arg(window.width()).arg(window.height())));
        // The buttons follow the bottom edge pixel by pixel: a window 264 high, 20 less than
        // designed, would put them at 122 + 264 - 284 = 102.
        QTRY_COMPARE(Find<QPushButton>(window, "SendFreqBtn")->y(), 122 + window.height() - 284);
        const QList<QWidget*> controls
            = Find<QWidget>(window, "FrqCalcSheet")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // The 18 controls listed in frequencyPageControls_data. The count also keeps the loops
        // below from passing because they found nothing to check.
        QCOMPARE(controls.size(), 18);
        for (QWidget* control : controls) {
            QVERIFY2(Find<QWidget>(window, "FrqCalcSheet")->rect().contains(control->geometry()),
                     qPrintable(control->objectName()));
            // Compares every control with every other one, not just neighbours, since the buttons
            // may rise into any row above them.
            for (QWidget* other : controls)
                QVERIFY2(control == other || !control->geometry().intersects(other->geometry()),
                         qPrintable(control->objectName() + QStringLiteral(" covers ") + other->objectName()));
        }
    }

    // The dump scrolls sideways where its lines are wider than the view: the
    // last character cell can be brought into view, and the keys still
    // scroll lines, keeping the sideways position.
    void dumpScrollsSideways_data()
    {
        // The two items are triggered one after the other, the kind of view first and then the
        // word width.
        QTest::addColumn<QString>("view");      // AnsichtMnu's items chosen
        QTest::addColumn<QString>("wordWidth");
        QTest::addColumn<bool>("smallest");     // the window at its minimum size, else at the design size
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("Dezimal at the design size") << "DezimalMnu" << "N8BitbreitMnu" << false << true;
        QTest::newRow("Dezimal 16 Bit at the design size") << "DezimalMnu" << "N16BitbreitMnu" << false << false;
        QTest::newRow("Hexadezimal at the design size") << "HexadezimalMnu" << "N8BitbreitMnu" << false << false;
        QTest::newRow("Hexadezimal in the smallest window") << "HexadezimalMnu" << "N8BitbreitMnu" << true << true;
        QTest::newRow("ASCII 16 Bit in the smallest window") << "ASCIIMnu" << "N16BitbreitMnu" << true << false;
    }
    void dumpScrollsSideways()
    {
        QFETCH(QString, view);
        QFETCH(QString, wordWidth);
        QFETCH(bool, smallest);
        QFETCH(bool, scrolls);
        TK7MemLoaderFm window;
        // The 4000 bytes make 250 lines of 16, far more than the view holds, so there are lines to
        // scroll for the Down key further down.
        QTemporaryDir dir;
        // "W" in every cell of the character column.
        Program(window)->LoadBinary(WriteTestFile(dir.path(), QStringLiteral("w.sk7"), QByteArray(4000, 'W')));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (smallest) {
            window.resize(100, 100);
            QTRY_COMPARE(window.size(), window.minimumSize());
        }
        for (const QString& item : {view, wordWidth}) {
            auto* action = Find<QMenu>(window, "AnsichtMnu")->findChild<QAction*>(item);
            QVERIFY(action);
            action->trigger();
        }
        TDataDump* dump = Find<TDataDump>(window, "DumpView");
        QScrollBar* across = dump->horizontalScrollBar();
        // The bar comes or goes when the layout has caught up with the new view, so the test
        // waits. The checks below also run in rows without a bar, where the last cell must be in
        // view as well.
        QTRY_COMPARE(across->isVisible(), scrolls);
        // A horizontal bar takes height from the viewport. Waiting until VisibleRows matches keeps
        // the check of the last line from using an old count.
        QTRY_COMPARE(dump->VisibleRows, dump->viewport()->height() / dump->LineHeight);
        const int cell = dump->CharWidth;
        const QColor paper = dump->Color();
        // Counts the pixels in rect that differ from the background, in a picture of the viewport;
        // more than 0 means that something is drawn there. The rect is cut to the picture's width
        // but not to its height, so callers must pass rows that lie within the view.
        const auto inkIn = [&](const QRect& rect) {
            const QImage shot = dump->viewport()->grab().toImage();
            int ink = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = std::max(rect.left(), 0); x <= std::min(rect.right(), shot.width() - 1); ++x)
                    ink += shot.pixelColor(x, y) != paper;
            return ink;
        };
        // The 16th character of a line stands in the cell 4 pixels after the
        // separator plus 15 cells.
        const int lastCharLeft = dump->CharColumnX() + 4 + 15 * cell;
        QCOMPARE(across->value(), 0);
        QVERIFY(inkIn(QRect(1, 0, cell, dump->LineHeight)) > 0); // the address's first digit
        across->setValue(across->maximum());
        // Turns a place in the line into a place in the view: with the bar at 40, a cell that
        // starts at 500 is drawn at 460.
        const int shownLeft = lastCharLeft - across->value();
        QVERIFY2(shownLeft + cell <= dump->viewport()->width(),
                 qPrintable(QStringLiteral("cell at %1, view %2 wide").arg(shownLeft).arg(dump->viewport()->width())));
        QVERIFY(inkIn(QRect(shownLeft, 0, cell, dump->LineHeight)) > 0);

        dump->setFocus();
        QTest::keyClick(dump, Qt::Key_Down);
        // Down moves the view by one line. The sideways position must stay at its maximum
        // meanwhile, which the next two checks look at from the bar and from the picture.
        QCOMPARE(dump->TopRow, 1);
        QCOMPARE(across->value(), across->maximum());
        QVERIFY(inkIn(QRect(shownLeft, 0, cell, dump->LineHeight)) > 0);
        // The last full line, the one that scrolling has just brought in, must be painted with the
        // same sideways shift as the first.
        QVERIFY(inkIn(QRect(shownLeft, (dump->VisibleRows - 1) * dump->LineHeight, cell, dump->LineHeight)) > 0);
    }

    // The design's numbers carry the user's decimal separator, and leaving
    // the untouched receive frequency converts it without a complaint.
    void designNumbersInTheUsersLocale_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::newRow("comma") << ",";
        QTest::newRow("point") << ".";
    }
    void designNumbersInTheUsersLocale()
    {
        QFETCH(QString, separator);
        // Set before the window is built, since its texts are formed with the default locale.
        QLocale::setDefault(separator == QLatin1String(",") ? QLocale(QLocale::German, QLocale::Germany)
                                                            : QLocale(QLocale::English, QLocale::UnitedStates));
        // The guard also runs when a failed check leaves the function early. Without it the tests
        // that follow would get a decimal point instead of the comma they expect.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        TK7MemLoaderFm window;
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        QCOMPARE(Find<QLineEdit>(window, "RxFreqEdit")->text(),
                 QStringLiteral("430") + separator + QStringLiteral("000"));
        QCOMPARE(Find<QLabel>(window, "TXFrqOutLabel")->text(),
                 QStringLiteral("440") + separator + QStringLiteral("0000"));
        QCOMPARE(Find<QLabel>(window, "OsZOut")->text(), QStringLiteral("385") + separator + QStringLiteral("000"));
        QVERIFY(ShowFrequencyPage(window));
        TModalAnswerer answerer;
        Find<QLineEdit>(window, "RxFreqEdit")->setFocus();
        QTRY_VERIFY(Find<QLineEdit>(window, "RxFreqEdit")->hasFocus());
        // Tab leaves the field, and leaving it starts the conversion. A number with the wrong
        // separator would bring up an error box here, which the answerer would record.
        QTest::keyClick(Find<QLineEdit>(window, "RxFreqEdit"), Qt::Key_Tab);
        QTRY_VERIFY(Find<QLineEdit>(window, "ATeilerEdit")->hasFocus());
        QCOMPARE(answerer.Unexpected, 0);
        QVERIFY(answerer.Seen.isEmpty());
        // The formula from the page's own label: (430 - 45) MHz / 12.5 kHz = 385000 / 12.5 =
        // 30800. The text is trimmed because the label holds a leading blank.
        QCOMPARE(Find<QLabel>(window, "GesTeilerOut")->text().trimmed(), QStringLiteral("30800"));
        // The design text 440 is replaced by the computed transmit frequency, 10 MHz below the
        // receive frequency of 430.
        QCOMPARE(Find<QLabel>(window, "TXFrqOutLabel")->text(),
                 QStringLiteral("420") + separator + QStringLiteral("0000"));
        QCOMPARE(Find<QLineEdit>(window, "RxFreqEdit")->text(),
                 QStringLiteral("430") + separator + QStringLiteral("000"));
    }

    void labelsDoNotOverlap()
    {
        TK7MemLoaderFm window;
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        const QList<QWidget*> top
            = Widgets(window, {"RxFrqLabel", "TxFrqLabel", "OszLabel", "Label1", "ATeilerLabel", "NTeilerLabel"});
        // Only neighbours are compared, so the names above must stand in their order from left to
        // right on the page.
        for (int i = 1; i < top.size(); ++i)
            QVERIFY2(top[i - 1]->geometry().right() < top[i]->x(), qPrintable(top[i]->objectName()));
    }

    // The button is checked after the page has been shown, as it does not exist before; it must
    // come up disabled.
    void readOutButtonStaysDisabled()
    {
        TK7MemLoaderFm window;
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        QVERIFY(!Find<QPushButton>(window, "RxFreqBtn")->isEnabled());
    }

    // Typing is limited; texts the program writes are not cut.
    void typedLengthLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("limit");
        QTest::newRow("RxFreqEdit") << "RxFreqEdit" << 8;
        QTest::newRow("ATeilerEdit") << "ATeilerEdit" << 3;
        QTest::newRow("NTeilerEdit") << "NTeilerEdit" << 4;
        QTest::newRow("TXPowerEdit") << "TXPowerEdit" << 3;
    }
    void typedLengthLimits()
    {
        QFETCH(QString, name);
        QFETCH(int, limit);
        TK7MemLoaderFm window;
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        auto* edit = window.findChild<QLineEdit*>(name);
        QVERIFY(edit);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("1234567890"));
        // With a limit of 3, for example, only "123" of the ten keys arrives.
        QCOMPARE(edit->text(), QStringLiteral("1234567890").left(limit));
        // 12 characters pass every limit in the table. QLineEdit's own maxLength would cut a text
        // set by the program as well, so the limit has to act on typing alone.
        edit->setText(QStringLiteral("123456789012"));
        QCOMPARE(edit->text(), QStringLiteral("123456789012"));
        // Beyond the limit the program's text may shrink, never grow by typing.
        QTest::keyClicks(edit, QStringLiteral("345"));
        QCOMPARE(edit->text(), QStringLiteral("123456789012"));
        // One character less is still over the limit. Deleting must work there nevertheless, or
        // the user could not shorten such a text.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("12345678901"));
        // Typing at the start is tried as well, because the limit has to hold at every position of
        // the cursor and not only at the end.
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClicks(edit, QStringLiteral("9"));
        QCOMPARE(edit->text(), QStringLiteral("12345678901"));
    }

    void tabOrderOnFrequencyPage()
    {
        TK7MemLoaderFm window;
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        window.show();
        // focusWidget() is null while no window of the program is active, so the window is
        // activated before the walk begins.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        TModalAnswerer answerer; // conversions on leaving a field must not stop the walk
        Find<QLineEdit>(window, "RxFreqEdit")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), Find<QLineEdit>(window, "RxFreqEdit"));
        // The order is the design's, not that of the positions: TXPowerEdit comes after the two
        // buttons though it stands above them. RxFreqBtn is missing because it is disabled and Tab
        // passes over it.
        const QList<QWidget*> expected
            = Widgets(window, {"ATeilerEdit", "NTeilerEdit", "SendFreqBtn", "TXEinAusBtn", "TXPowerEdit"});
        for (QWidget* next : expected) {
            // The key goes to whatever has the focus now, so each step starts where the last one
            // really ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), next);
        }
        QCOMPARE(answerer.Unexpected, 0);
    }

    // Tab goes round the window and never stops at a tool button, on either
    // page; the tool buttons take no focus at all.
    void tabNeverLandsOnAToolButton_data()
    {
        QTest::addColumn<bool>("frequencyPage");
        QTest::newRow("Ansicht") << false;
        QTest::newRow("Frequenzberechnung") << true;
    }
    void tabNeverLandsOnAToolButton()
    {
        QFETCH(bool, frequencyPage);
        TK7MemLoaderFm window;
        if (frequencyPage)
            QVERIFY(ShowFrequencyPage(window));
        else {
            window.show();
            QApplication::setActiveWindow(&window);
            QVERIFY(QTest::qWaitForWindowActive(&window));
            // A known starting point for the walk on this page.
            Find<QTabWidget>(window, "Pages")->tabBar()->setFocus();
            QTRY_VERIFY(Find<QTabWidget>(window, "Pages")->tabBar()->hasFocus());
        }
        TModalAnswerer answerer; // conversions on leaving a field must not stop the walk
        QList<QWidget*> visited;
        // 20 presses are enough to come round again; the check further down that the tab bar was
        // visited proves it.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        for (QWidget* widget : visited) {
            QVERIFY(widget);
            // Asks for any child of the tool bar instead of certain names, so a button added later
            // is covered too.
            QVERIFY2(!Find<QToolBar>(window, "ToolBar")->isAncestorOf(widget), qPrintable(widget->objectName()));
        }
        QVERIFY(visited.contains(Find<QTabWidget>(window, "Pages")->tabBar()));
        if (frequencyPage) {
            QVERIFY(visited.contains(Find<QLineEdit>(window, "RxFreqEdit")));
            QVERIFY(visited.contains(Find<QLineEdit>(window, "TXPowerEdit")));
        } else {
            QVERIFY(visited.contains(Find<TDataDump>(window, "DumpView")));
        }
        // The walk only shows what Tab does. NoFocus also rules out that a click on a button takes
        // the focus from a field.
        for (QToolButton* button : Find<QToolBar>(window, "ToolBar")->findChildren<QToolButton*>())
            QVERIFY2(button->focusPolicy() == Qt::NoFocus, qPrintable(button->objectName()));
        QCOMPARE(answerer.Unexpected, 0);
    }

    // A click on a page's tab focuses the tab bar: the field left behind runs
    // its exit handler at the click.
    void tabClickTakesTheFocus()
    {
        TK7MemLoaderFm window;
        QVERIFY(ShowFrequencyPage(window));
        TModalAnswerer answerer;
        Find<QLineEdit>(window, "RxFreqEdit")->setFocus();
        QTRY_VERIFY(Find<QLineEdit>(window, "RxFreqEdit")->hasFocus());
        // Still the design text: the conversion has not run yet. This makes the 30800 after the
        // click proof that the click set it off.
        QCOMPARE(Find<QLabel>(window, "GesTeilerOut")->text(), QStringLiteral("0"));
        QTabBar* tabs = Find<QTabWidget>(window, "Pages")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QCOMPARE(Find<QTabWidget>(window, "Pages")->currentWidget(), Find<QWidget>(window, "View"));
        QTRY_VERIFY(tabs->hasFocus());
        // Read while the other page is in front; the label keeps its text when its page is hidden.
        // The leading blank is part of that text.
        QCOMPARE(Find<QLabel>(window, "GesTeilerOut")->text(), QStringLiteral(" 30800"));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(Find<QTabWidget>(window, "Pages")->currentWidget(), Find<QWidget>(window, "FrqCalcSheet"));
        // The way back by a click leaves the focus on the tab bar, unlike Ctrl+Tab from the dump,
        // which puts it on the first field.
        QVERIFY(tabs->hasFocus());
        QVERIFY(answerer.Seen.isEmpty());
        QCOMPARE(answerer.Unexpected, 0);
    }

    void viewMenuOnRightClick_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("caption panel") << "ViewPanel";
        QTest::newRow("dump") << "viewport";
        QTest::newRow("dump's scroll bar") << "scroll bar";
    }
    void viewMenuOnRightClick()
    {
        QFETCH(QString, target);
        TK7MemLoaderFm window;
        QTemporaryDir dir;
        // Enough lines for the scroll bar to show.
        Program(window)->LoadBinary(WriteTestFile(dir.path(), QStringLiteral("p.sk7"), ProgramImage(4000)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The row's word selects the widget; anything but the first two means the vertical scroll
        // bar. Viewport and bar are widgets of their own and get the right click separately, so
        // each is tried.
        QWidget* clicked = target == QLatin1String("ViewPanel")
            ? static_cast<QWidget*>(Find<QLabel>(window, "ViewPanel"))
            : target == QLatin1String("viewport") ? Find<TDataDump>(window, "DumpView")->viewport()
                                                  : Find<TDataDump>(window, "DumpView")->verticalScrollBar();
        QTRY_VERIFY(clicked->isVisible());
        // The event is sent by hand, so it needs both positions: one within the widget and the
        // same point on the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), clicked->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(clicked, &event);
        QTRY_VERIFY(Find<QMenu>(window, "AnsichtMnu")->isVisible());
        // The view menu and no other: the bar's own menu is English and scrolls.
        QCOMPARE(QApplication::activePopupWidget(), Find<QMenu>(window, "AnsichtMnu"));
        // An open popup takes the mouse and the keys, so it is closed before the test goes on. Its
        // entries can still be read afterwards.
        Find<QMenu>(window, "AnsichtMnu")->close();
        const QList<QAction*> items = Find<QMenu>(window, "AnsichtMnu")->actions();
        QStringList texts;
        for (QAction* a : items)
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // Order, access keys and the separator, written here as "-", are all part of the
        // comparison.
        QCOMPARE(texts, QStringList({"&Hexadezimal", "&Dezimal", "&ASCII", "-", "8 Bit breit", "16 Bit breit"}));
        // The state of a new window: hexadecimal and 8 bits, one choice from each of the two
        // groups.
        QVERIFY(Find<QAction>(window, "HexadezimalMnu")->isChecked());
        QVERIFY(Find<QAction>(window, "N8BitbreitMnu")->isChecked());
    }

    // The open dialog is built on the first click on the open button, not
    // with the window; it starts in the folder the window holds, and the
    // same dialog serves every later opening.
    void openDialogBuiltOnFirstUse()
    {
        QTemporaryDir folder;
        // Stored before the window is built, so that the window can take up the folder.
        StoreOpenDlgFolder(folder.path());
        TK7MemLoaderFm window;
        window.show();
        QVERIFY(!Find<QFileDialog>(window, "OpenDlg"));
        // Looks for a dialog under any name, in case one was made without being called OpenDlg.
        QVERIFY(!window.findChild<QFileDialog*>());

        TModalAnswerer answerer;
        QString shownIn;
        // click() below returns only when the dialog has been closed. The answer must therefore be
        // lined up first, and the folder is read by the function passed here and not after the
        // click.
        answerer.ExpectAfter([&] { shownIn = Find<QFileDialog>(window, "OpenDlg")->directory().absolutePath(); },
                             TModalAnswerer::CloseBox);
        Find<QToolButton>(window, "OpenBtn")->click();
        QVERIFY(answerer.AllAnswered());
        QVERIFY(Find<QFileDialog>(window, "OpenDlg"));
        QCOMPARE(Find<QFileDialog>(window, "OpenDlg")->objectName(), QStringLiteral("OpenDlg"));
        QCOMPARE(Find<QFileDialog>(window, "OpenDlg")->parentWidget(), &window);
        QCOMPARE(shownIn, QDir(folder.path()).absolutePath());

        QFileDialog* first = Find<QFileDialog>(window, "OpenDlg");
        answerer.Expect(TModalAnswerer::CloseBox);
        Find<QToolButton>(window, "OpenBtn")->click();
        QVERIFY(answerer.AllAnswered());
        // The same pointer shows that the dialog was used again; the count below shows that no
        // second one was made beside it.
        QCOMPARE(Find<QFileDialog>(window, "OpenDlg"), first);
        QCOMPARE(window.findChildren<QFileDialog*>().size(), 1);
        QCOMPARE(answerer.Unexpected, 0);
    }

    void openDialogSettings()
    {
        TK7MemLoaderFm window;
        QFileDialog* dialog = OpenDlgOnceShown(window);
        QVERIFY(dialog);
        // The entries as the user reads them.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i)
            shown << types->itemText(i);
        QCOMPARE(shown, QStringList({"SK7-Programme (*.sk7)", "binäre Dateien (*.bin)", "alle Dateien (*.*)"}));
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("bin"));
        // AnyFile also accepts the name of a file that does not exist, so a name from this dialog
        // is no proof that there is a file.
        QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    }

    // A new text takes the place of the old one and is not queued or appended, and an empty text
    // clears the line.
    void statusLineReplacesItsText()
    {
        TK7MemLoaderFm window;
        SetStatusText(window, QStringLiteral("Stelle Frequenz ein..."));
        SetStatusText(window, QStringLiteral("K7 hat bestätigt."));
        QCOMPARE(window.StatusText(), QStringLiteral("K7 hat bestätigt."));
        SetStatusText(window, QString());
        QVERIFY(window.StatusText().isEmpty());
    }

    void messageBoxes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::newRow("information") << int(TMsgKind::Information) << "Information" << int(QMessageBox::Information);
        QTest::newRow("error") << int(TMsgKind::Error) << "Fehler" << int(QMessageBox::Critical);
        QTest::newRow("warning") << int(TMsgKind::Warning) << "Warnung" << int(QMessageBox::Warning);
    }
    void messageBoxes()
    {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        TModalAnswerer answerer;
        // Six answers in the order of the six calls below. The button captions stand for Retry,
        // Abort, Ignore and Ok; closing the box gives Abort in the third call and Cancel in the
        // fifth. A call added in between needs its answer at the same place.
        answerer.Expect(QStringLiteral("&Wiederholen"));
        answerer.Expect(QStringLiteral("&Abbrechen"));
        answerer.Expect(TModalAnswerer::CloseBox);
        answerer.Expect(QStringLiteral("&Ignorieren"));
        answerer.Expect(TModalAnswerer::CloseBox);
        answerer.Expect(QStringLiteral("OK"));
        const auto k = TMsgKind(kind);
        QCOMPARE(ShowMessage(nullptr, k, "a", {TMsgButton::Abort, TMsgButton::Retry}), TMsgButton::Retry);
        QCOMPARE(ShowMessage(nullptr, k, "b", {TMsgButton::Abort, TMsgButton::Retry}), TMsgButton::Abort);
        QCOMPARE(ShowMessage(nullptr, k, "c", {TMsgButton::Abort, TMsgButton::Retry}), TMsgButton::Abort);
        QCOMPARE(ShowMessage(nullptr, k, "d", {TMsgButton::Cancel, TMsgButton::Ignore}), TMsgButton::Ignore);
        QCOMPARE(ShowMessage(nullptr, k, "e", {TMsgButton::Cancel, TMsgButton::Ignore}), TMsgButton::Cancel);
        QCOMPARE(ShowMessage(nullptr, k, "f", {TMsgButton::Ok}), TMsgButton::Ok);
        QCOMPARE(answerer.Unexpected, 0);
        QCOMPARE(answerer.Seen.size(), 6);
        for (const auto& seen : answerer.Seen) {
            QCOMPARE(seen.Caption, caption);
            QCOMPARE(int(seen.Icon), icon);
        }
        // The captions are listed in the order in which the box holds the buttons, with their
        // access keys.
        QCOMPARE(answerer.Seen[0].Buttons, QStringList({"&Abbrechen", "&Wiederholen"}));
        // Ignore comes first although the call names Cancel first. Abort and Cancel both read
        // "Abbrechen" in German; only Abort has the access key, so "&Abbrechen" can mean Abort
        // alone.
        QCOMPARE(answerer.Seen[3].Buttons, QStringList({"&Ignorieren", "Abbrechen"}));
        QCOMPARE(answerer.Seen[5].Buttons, QStringList({"OK"}));
    }

    // Escape and the close box give the safe answer: Abort where the box
    // offers it, Cancel otherwise.
    void escapeAndCloseBox_data()
    {
        QTest::addColumn<QList<TMsgButton>>("buttons");
        QTest::addColumn<QString>("how");
        QTest::addColumn<TMsgButton>("answer");
        using B = TMsgButton;
        // Both ways of dismissing a box must give the same answer, so the six sets of buttons are
        // tried with each of them, which makes 12 rows.
        for (const QString& how : {TModalAnswerer::EscapeKey, TModalAnswerer::CloseBox}) {
            const QByteArray h = how.toUtf8();
            QTest::newRow("Abort/Ignore, " + h) << QList<B>{B::Abort, B::Ignore} << how << B::Abort;
            // The order of the buttons does not matter for Escape: Abort is the answer here
            // although it is not the first.
            QTest::newRow("Ignore/Abort, " + h) << QList<B>{B::Ignore, B::Abort} << how << B::Abort;
            QTest::newRow("Abort/Retry, " + h) << QList<B>{B::Abort, B::Retry} << how << B::Abort;
            QTest::newRow("Cancel/Ignore, " + h) << QList<B>{B::Cancel, B::Ignore} << how << B::Cancel;
            // A box with nothing but OK gives Cancel when it is dismissed, so a caller that
            // compares with Ok sees a difference between pressing the button and closing the box.
            QTest::newRow("OK, " + h) << QList<B>{B::Ok} << how << B::Cancel;
            QTest::newRow("Yes/No, " + h) << QList<B>{B::Yes, B::No} << how << B::No;
        }
        // Return answers the default: the first button, but No in a question.
        const QString enter = TModalAnswerer::ReturnKey;
        QTest::newRow("Abort/Ignore, Return") << QList<B>{B::Abort, B::Ignore} << enter << B::Abort;
        // With the order turned round Return gives Ignore, whereas Escape still gives Abort in the
        // same box.
        QTest::newRow("Ignore/Abort, Return") << QList<B>{B::Ignore, B::Abort} << enter << B::Ignore;
        QTest::newRow("Yes/No, Return") << QList<B>{B::Yes, B::No} << enter << B::No;
    }
    void escapeAndCloseBox()
    {
        QFETCH(QList<TMsgButton>, buttons);
        QFETCH(QString, how);
        QFETCH(TMsgButton, answer);
        TModalAnswerer answerer;
        answerer.Expect(how);
        // Ok is the answer in none of the rows, so a value that was never assigned cannot pass.
        TMsgButton got = TMsgButton::Ok;
        // The buttons go in as a braced list, whose length is fixed in the source. Only the first
        // two of a row are used; a row with three would need its own case.
        switch (buttons.size()) {
        case 1: got = ShowMessage(nullptr, TMsgKind::Error, "x", {buttons[0]}); break;
        default: got = ShowMessage(nullptr, TMsgKind::Error, "x", {buttons[0], buttons[1]}); break;
        }
        QCOMPARE(got, answer);
        QCOMPARE(answerer.Unexpected, 0);
    }

    // Texts from outside (file names, server messages) are shown as they are.
    void boxTextsArePlain()
    {
        TModalAnswerer answerer;
        answerer.Expect(QStringLiteral("OK"));
        ShowMessage(nullptr, TMsgKind::Error, "<i>demo.sk7</i>", {TMsgButton::Ok}, "<b>qbp-server</b>");
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text, QStringLiteral("<i>demo.sk7</i>"));
        // With Qt's usual automatic detection the tags would be taken for markup: the name would
        // appear in italics and the tags not at all.
        QCOMPARE(answerer.Seen[0].TextFormat, Qt::PlainText);
        QCOMPARE(answerer.Seen[0].Detail, QStringLiteral("<b>qbp-server</b>"));
        QCOMPARE(answerer.Seen[0].DetailFormat, Qt::PlainText);
    }

    // The status line shows an outside text as it is, and a long one never
    // widens the window.
    void statusLineTakesAnyText()
    {
        TK7MemLoaderFm window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Measured before the text is set, for the comparison afterwards.
        const QSize minimum = window.minimumSizeHint();
        auto* label = Find<QStatusBar>(window, "StatusBar")->findChild<QLabel*>(QStringLiteral("StatusText"));
        QVERIFY(label);
        // 316 characters, far more than fit into a window 621 wide, with markup at the front.
        const QString text = QStringLiteral("<i>demo.sk7</i> ") + QString(300, QLatin1Char('x'));
        SetStatusText(window, text);
        // StatusText() gives the whole text, even where the line has no room to show all of it.
        QCOMPARE(window.StatusText(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // An ordinary QLabel asks for the width of its text, which would raise the window's
        // minimum. The status line must not pass that on.
        QCOMPARE(window.minimumSizeHint(), minimum);
        QCOMPARE(window.width(), 621);
    }

    // Qt's own widgets speak German: the open dialog, the edit fields' menu.
    void qtTextsInGerman()
    {
        QVERIFY2(QtGermanLoaded, "Qt's German translation (qtbase_de) is not installed");
        TK7MemLoaderFm window;
        Find<QTabWidget>(window, "Pages")->setCurrentWidget(Find<QWidget>(window, "FrqCalcSheet"));
        QFileDialog* dialog = OpenDlgOnceShown(window);
        QVERIFY(dialog);
        const auto labelText = [dialog](const char* name) {
            auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
            return label ? label->text() : QStringLiteral("<none>");
        };
        QCOMPARE(labelText("lookInLabel"), QStringLiteral("Suchen in:"));
        QCOMPARE(labelText("fileNameLabel"), QStringLiteral("Datei&name:"));
        QCOMPARE(labelText("fileTypeLabel"), QStringLiteral("Dateien des Typs:"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("&Öffnen"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));

        // The menu belongs to the caller, hence the unique_ptr. It need not be shown for its texts
        // to be read.
        std::unique_ptr<QMenu> menu(Find<QLineEdit>(window, "RxFreqEdit")->createStandardContextMenu());
        QStringList items;
        // Qt puts the key behind a tab in the text, as in "&Undo\tCtrl+Z". Only the part before
        // the tab is compared, and separators are left out.
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items << action->text().section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(items.contains(QStringLiteral("&Rückgängig")), qPrintable(items.join('|')));
        QVERIFY2(items.contains(QStringLiteral("Einf&ügen")), qPrintable(items.join('|')));
        // A list can be partly translated, so the English names must also be absent.
        for (const char* english : {"&Undo", "Cu&t", "&Paste", "Select All"})
            QVERIFY2(!items.contains(QLatin1String(english)), english);
    }

    void errorReportText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("period added") << "'abc' ist kein gültiger Integerwert" << "'abc' ist kein gültiger Integerwert.";
        QTest::newRow("period kept") << "Schon zu Ende." << "Schon zu Ende.";
        // An empty message is no exception: the period is added to it as well, and the user sees
        // just that.
        QTest::newRow("empty") << "" << ".";
    }
    void errorReportText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorReportText(message), shown);
    }

    // An error ends the handler where it was raised, is shown in an error box,
    // keeps what the handler changed before, and the window goes on working.
    void generalErrorReport()
    {
        TK7MemLoaderFm window;
        QVERIFY(ShowFrequencyPage(window));
        auto* power = Find<QLineEdit>(window, "TXPowerEdit");
        // setText() brings in what is not a number; the handler meets it only when Return is
        // pressed.
        power->setText(QStringLiteral("abc"));
        TModalAnswerer answerer;
        answerer.Expect(QStringLiteral("OK"));
        QTest::keyClick(power, Qt::Key_Return);
        QVERIFY(answerer.AllAnswered());
        QCOMPARE(answerer.Unexpected, 0); // nothing after the error: no request, no second box
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(answerer.Seen[0].Icon, QMessageBox::Critical);
        // The message gets its period from ErrorReportText on the way to the box, as in the first
        // row of errorReportText_data.
        QCOMPARE(answerer.Seen[0].Text, QStringLiteral("'abc' ist kein gültiger Integerwert."));
        QCOMPARE(answerer.Seen[0].Buttons, QStringList({"OK"}));
        // The handler writes this line before it converts the number, and it stays after the
        // error: what was done up to there is not undone.
        QCOMPARE(window.StatusText(), QStringLiteral("Stelle Ausgangsleistung ein..."));
        // The conversion failed before anything was sent, so no connection to the server was made.
        QVERIFY(!Find<TQBP_AutoServ>(window, "QBP")->Connected());

        auto* rx = Find<QLineEdit>(window, "RxFreqEdit");
        rx->setFocus();
        // Return in another field must still start the conversion there: 430 again gives 30800,
        // and no further box appears.
        QTest::keyClick(rx, Qt::Key_Return);
        QCOMPARE(Find<QLabel>(window, "GesTeilerOut")->text(), QStringLiteral(" 30800"));
        QCOMPARE(answerer.Seen.size(), 1);
    }
};

// A main of its own instead of QTEST_MAIN, because the locale has to be set before the application
// exists and the German texts loaded before the first window.
int main(int argc, char* argv[])
{
    // The design texts are written with a decimal comma.
    qputenv("LC_ALL", "de_DE.UTF-8");
    // On Unix Qt takes the system's locale from the environment, so this line must come after
    // LC_ALL is set. Widgets need a QApplication; the QCoreApplication of the other two tests
    // would not do.
    QApplication app(argc, argv);
    QtGermanLoaded = LoadQtGermanTexts(app);
    TestMainWindow test;
    // qExec() returns the number of failed tests, so the exit code is 0 only if all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_MainWindow.moc"
