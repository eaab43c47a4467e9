// The window's choice of telephone: an address from the command line or the
// connection button's menu, shown in the title, kept between runs.

#include "TestSupport.h"
#include "WindowParts.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <stdexcept>

// Builds real loader windows in one process, gives them a telephone address through ChooseServer
// or the menu action, and reads the result back from the title and from the QBP component's parsed
// address. What passes from one window to the next goes through the stored settings, so building
// another window stands for the next run of the program. That makes an empty store at the start of
// a test a condition for the expected titles.
class TestServerChoice : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function. Without the clearing, an address kept by one
    // test would show in the title that the next expects bare.
    void init() { ClearStoredSettings(); }

    void chosenTelephoneIsShownAndKept()
    {
        {
            // The inner blocks destroy one window before the next is built, so the address can
            // only come back from the stored settings.
            TK7MemLoaderFm window;
            QCOMPARE(window.windowTitle(), QStringLiteral("K7 Memory Loader"));
            window.ChooseServer(QStringLiteral("ssh://ci@bench:2222/K7-3"), true);
            QCOMPARE(window.windowTitle(), QStringLiteral("K7 Memory Loader \u2013 ssh://ci@bench:2222/K7-3"));
            const TServerAddress address = Find<TQBP_AutoServ>(window, "QBP")->Address();
            QCOMPARE(address.Kind, TServerAddress::Ssh);
            QCOMPARE(address.Host, QStringLiteral("bench"));
            QCOMPARE(address.Name, QStringLiteral("K7-3"));
        }
        {
            // The command line's choice holds for its run only.
            TK7MemLoaderFm window;
            QCOMPARE(window.windowTitle(), QStringLiteral("K7 Memory Loader \u2013 ssh://ci@bench:2222/K7-3"));
            // With false as second argument the address holds for this window alone: the third
            // window below shows the ssh address again, not "werkbank".
            window.ChooseServer(QStringLiteral("werkbank"), false);
            QCOMPARE(window.windowTitle(), QStringLiteral("K7 Memory Loader \u2013 werkbank"));
            QCOMPARE(Find<TQBP_AutoServ>(window, "QBP")->ServerName, QStringLiteral("werkbank"));
        }
        TK7MemLoaderFm window;
        QCOMPARE(Find<TQBP_AutoServ>(window, "QBP")->Address().Text(), QStringLiteral("ssh://ci@bench:2222/K7-3"));
    }

    void noAddressChangesNothing()
    {
        TK7MemLoaderFm window;
        window.ChooseServer(QStringLiteral("unix:/tmp/k7.socket"), true);
        try {
            // This address has a host but no name after it. The error must come before the title,
            // the component or the stored address is touched, which the checks after the catch
            // confirm.
            window.ChooseServer(QStringLiteral("ssh://bench"), true);
            QFAIL("no error");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Der ssh-Adresse \"ssh://bench\" fehlt der Name des Servers: "
                                    "ssh://[BENUTZER@]RECHNER[:PORT]/NAME"));
        }
        QCOMPARE(window.windowTitle(), QStringLiteral("K7 Memory Loader \u2013 unix:/tmp/k7.socket"));
        QCOMPARE(Find<TQBP_AutoServ>(window, "QBP")->Address().Path, QStringLiteral("/tmp/k7.socket"));
        // Built while the first window still exists, so the address must have been stored when it
        // was chosen, not when the window was closed.
        TK7MemLoaderFm next;
        QCOMPARE(Find<TQBP_AutoServ>(next, "QBP")->Address().Path, QStringLiteral("/tmp/k7.socket"));
    }

    // Choosing the telephone is a command one sees: the arrow right beside
    // the connection button holds it, after the connection itself, as the
    // arrow beside the folder button holds its commands.
    void choiceIsOnTheArrowBesideTheButton()
    {
        TK7MemLoaderFm window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Find<QToolButton>(window, "ConSetupMnuBtn")->isVisible());
        // QRect::right() is the last column inside the rectangle: a button at x 10 and 20 wide has
        // right() 29, so its neighbour starts at 30.
        QCOMPARE(Find<QToolButton>(window, "ConSetupMnuBtn")->x(),
                 Find<QToolButton>(window, "ConSetupBtn")->geometry().right() + 1);
        QCOMPARE(Find<QToolButton>(window, "ConSetupMnuBtn")->y(), Find<QToolButton>(window, "ConSetupBtn")->y());
        QCOMPARE(Find<QToolButton>(window, "ConSetupMnuBtn")->popupMode(), QToolButton::InstantPopup);
        QCOMPARE(Find<QToolButton>(window, "ConSetupMnuBtn")->menu(), Find<QMenu>(window, "ConSetupMnu"));
        QCOMPARE(Find<QMenu>(window, "ConSetupMnu")->actions(),
                 QList<QAction*>({Find<QAction>(window, "ConSetupAct"), Find<QAction>(window, "ServerChoiceMnu")}));
        QCOMPARE(Find<QAction>(window, "ServerChoiceMnu")->text(), QStringLiteral("Telefon wählen..."));
        QVERIFY(Find<QToolBar>(window, "ToolBar")->geometry().right() < Find<QProgressBar>(window, "ProgressBar")->x());
    }

    // The connection button's context menu asks for the address, offering
    // the one in use.
    void menuAsksForTheAddress()
    {
        TK7MemLoaderFm window;
        QVERIFY(Find<QToolButton>(window, "ConSetupBtn")->actions().contains(Find<QAction>(window, "ServerChoiceMnu")));
        QString offered;
        // The timer is set before trigger(), which returns only after the dialog has closed. It
        // fires in the dialog's own event loop, and by then the captured locals are still alive.
        QTimer::singleShot(0, &window, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            offered = dialog->textValue();
            // The blanks around the address must be gone from the title checked below.
            dialog->setTextValue(QStringLiteral(" ssh://[::1]/k7 "));
            dialog->accept();
        });
        Find<QAction>(window, "ServerChoiceMnu")->trigger();
        QCOMPARE(offered, QStringLiteral("qbp-server"));
        QCOMPARE(window.windowTitle(), QStringLiteral("K7 Memory Loader \u2013 ssh://[::1]/k7"));
    }
};

QTEST_MAIN(TestServerChoice)
#include "tst_ServerChoice.moc"
