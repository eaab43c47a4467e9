// The radio test commands end to end: the real main window sends transmit
// power, frequency and transmitter on/off through a real qbp-server, and the
// simulated telephone's state shows what arrived.

#include "FrequencyPage.h"
#include "TestSupport.h"

#include "WindowParts.h"
#include "LoaderLink.h"
#include "link/QBP_Server_TLB.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

namespace {

// Types and clicks in a real loader window and then asks a second client of the same server what
// the simulated telephone took. Each test gets a new server name, a new window and a new answerer
// for message boxes. Expected boxes are announced before the action that raises them, and any
// other box fails the test in cleanup. Status text, operation state and captions show the window's
// side of an exchange; the telephone's state shows whether a block really arrived. There -1 is
// what power and divider read while none has been taken.
constexpr int WaitMs = 10000;

// The captions carry the & of the keyboard shortcut, and buttons are compared with it included.
const QString Abort = QStringLiteral("&Abbrechen");
const QString Retry = QStringLiteral("&Wiederholen");

} // namespace

class TestRadioCommands : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TK7MemLoaderFm> Window;
    // Kept after init because a test may build a second window on the same server.
    QString ServerName;
    // Another client of the same server: it reads the telephone's state, sets
    // its line up and can hold channel 3 as another QBP program would.
    std::unique_ptr<TQBP_AutoServ> Other;
    // Made in init and deleted in cleanup, so what it has seen and still expects belongs to one
    // test.
    TModalAnswerer* Answerer = nullptr;

    template <class T>
    T* Find(const char* name)
    {
        // Looks in the current window only. This member hides the free function of the same name
        // within the class, so calls that pass a widget themselves are written with a leading ::.
        // The free one hands back null for a missing control, while this one ends the run, so its
        // callers need no check.
        auto* widget = Window->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    // One value of the telephone's state: txpower, divider, transmitter, ...
    int Telephone(const QString& key)
    {
        // The state is text with one key=value per line. Matching the key together with '=' keeps
        // a key from matching a longer one that begins the same; "txpower=42" gives 42 for
        // txpower.
        for (const QString& line : Other->LineState().split(QLatin1Char('\n'))) {
            if (line.startsWith(key + QLatin1Char('=')))
                return line.sliced(key.size() + 1).toInt();
        }
        qFatal("telephone state has no %s", qPrintable(key));
    }

    // Focus into the field and replace its text by typing; false when the
    // field did not get the focus.
    [[nodiscard]] static bool Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        // Focus arrives through the event loop and needs an active window. It matters beyond the
        // typing: a frequency is converted on leaving its field, which cannot happen if the field
        // never had the focus.
        if (!QTest::qWaitFor([edit] { return edit->hasFocus(); }))
            return false;
        // With everything selected, the first key replaces the old text. An empty text types no
        // key and so leaves the old one standing.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        return true;
    }

    // The request went out: its reply comes back and ends the exchange.
    [[nodiscard]] bool Acknowledged()
    {
        // The text of an earlier exchange would satisfy this at once. After a second command,
        // first check that the status has changed to that command's own text. The idle state is
        // not waited for: it must hold as soon as the confirmation is seen.
        return QTest::qWaitFor([this] { return Window->StatusText() == QStringLiteral("K7 hat bestätigt."); }, WaitMs)
            && Window->OperationState() == TK7MemLoaderFm::opIdle;
    }

    // Channel 3 was not left open by the window: another client gets it.
    [[nodiscard]] bool ChannelFree()
    {
        return ChannelFreeFor(*Other, 3);
    }

private slots:
    void init()
    {
        // The transmitter a test left on would be remembered by the next window.
        ClearStoredSettings();
        // The frequencies are typed with a decimal comma. The default locale must be set before
        // the window is built, and cleanup puts the C locale back.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ServerName = UniqueServerName(QStringLiteral("tst-radio"));
        Other = OtherClient(ServerName);
        // The second client comes first, so the server already runs with this time-out when the
        // window is made.
        Other->Configure(QStringLiteral("timeout=300")); // starts the server
        Window = LoaderWindow(ServerName);
        // The page is made when it is first shown; before that its fields and buttons cannot be
        // found.
        QVERIFY(ShowFrequencyPage(*Window));
        Answerer = new TModalAnswerer(this);
    }

    void cleanup()
    {
        // Checked while the answerer still exists: a box that no test announced counts as a
        // failure even if everything else matched.
        QCOMPARE(Answerer->Unexpected, 0);
        delete Answerer;
        Window.reset();
        Other.reset();
        QLocale::setDefault(QLocale::c());
    }

    void sendFrequency_data()
    {
        QTest::addColumn<QString>("rx"); // typed before the click; empty: nothing typed
        QTest::addColumn<QString>("total");
        QTest::addColumn<int>("divider");
        // The rows fit total = (rx - 45) / 0.0125, with rx in MHz: 430 gives 385 / 0.0125 = 30800,
        // and 12.5 kHz more gives 30801. A converted total has a leading blank in its caption,
        // which sending must accept.
        QTest::newRow("430,000 converted on the click: 04 50 78") << "430,000" << " 30800" << 0x7850;
        QTest::newRow("one step up: 04 51 78") << "430,0125" << " 30801" << 0x7851;
        QTest::newRow("before any conversion: 04 00 00") << "" << "0" << 0;
        // (864.1875 - 45) / 0.0125 = 65535, the last total that fits into two bytes.
        QTest::newRow("highest total: 04 FF FF") << "864,1875" << " 65535" << 0xFFFF;
    }
    void sendFrequency()
    {
        QFETCH(QString, rx);
        QFETCH(QString, total);
        QFETCH(int, divider);
        if (!rx.isEmpty())
            QVERIFY(Type(Find<QLineEdit>("RxFreqEdit"), rx));
        // The telephone takes its time, so that the window is seen waiting.
        Other->Configure(QStringLiteral("delay=100"));
        QTest::mouseClick(Find<QPushButton>("SendFreqBtn"), Qt::LeftButton);
        // Total and status are compared without waiting, so both must be set within the click
        // itself. Only the operation state and the reply may come later.
        QCOMPARE(Find<QLabel>("GesTeilerOut")->text(), total);
        QCOMPARE(Window->StatusText(), QStringLiteral("Stelle Frequenz ein..."));
        QTRY_COMPARE_WITH_TIMEOUT(Window->OperationState(), TK7MemLoaderFm::opRadio, WaitMs);
        QVERIFY(Acknowledged());
        // The block carries the low byte first, so 04 50 78 must arrive as 0x7850, which is 30800.
        QCOMPARE(Telephone(QStringLiteral("divider")), divider);
        QVERIFY(Answerer->Seen.isEmpty());
    }

    // A click into the dump, on the tab "Frequenzberechnung", on "Einstellen":
    // the tab click focuses the tab bar, no field of the page, so nothing is
    // converted on the way and the design's total 0 is sent, whether the page
    // is made by that click or was shown before.
    void tabClickThenEinstellenSendsTheTotalShown_data()
    {
        QTest::addColumn<bool>("pageShownBefore");
        QTest::newRow("page made by the click") << false;
        QTest::newRow("page shown before") << true;
    }
    void tabClickThenEinstellenSendsTheTotalShown()
    {
        QFETCH(bool, pageShownBefore);
        // init has already shown the page in its window, so this case needs a new one. The check
        // after it makes sure that the page does not exist yet.
        if (!pageShownBefore) {
            Window = LoaderWindow(ServerName);
            QVERIFY(!::Find<QLineEdit>(*Window, "RxFreqEdit"));
        }
        ::Find<QTabWidget>(*Window, "Pages")->setCurrentWidget(::Find<QWidget>(*Window, "View"));
        // A widget has the focus only in an active window, and the focus checks below depend on
        // that.
        QApplication::setActiveWindow(Window.get());
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
        // A scroll area takes its mouse clicks through the viewport, while the focus goes to the
        // dump itself.
        QTest::mouseClick(::Find<TDataDump>(*Window, "DumpView")->viewport(), Qt::LeftButton);
        QTRY_VERIFY(::Find<TDataDump>(*Window, "DumpView")->hasFocus());

        QTabBar* tabs = ::Find<QTabWidget>(*Window, "Pages")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(::Find<QTabWidget>(*Window, "Pages")->currentWidget(), ::Find<QWidget>(*Window, "FrqCalcSheet"));
        QTRY_VERIFY(tabs->hasFocus());
        QTest::mouseClick(Find<QPushButton>("SendFreqBtn"), Qt::LeftButton);
        QCOMPARE(Find<QLabel>("GesTeilerOut")->text(), QStringLiteral("0"));
        // Still the design's digits: a conversion on the way would have filled the field.
        QCOMPARE(Find<QLineEdit>("ATeilerEdit")->text(), QStringLiteral("000"));
        QVERIFY(Acknowledged());
        // 0 and not -1: a block with total 0 was really sent and taken.
        QCOMPARE(Telephone(QStringLiteral("divider")), 0);
        QVERIFY(Answerer->Seen.isEmpty());
    }

    void frequencyOutside16BitsIsRefused_data()
    {
        QTest::addColumn<QString>("rx");
        QTest::addColumn<QString>("message");
        QTest::newRow("1000 MHz") << "1000"
            << "Der Gesamtteiler 76400 liegt außerhalb des Bereichs 0 bis 65535 und wird nicht gesendet.";
        // (40 - 45) / 0.0125 = -400: a frequency under 45 MHz makes the total negative.
        QTest::newRow("40 MHz") << "40"
            << "Der Gesamtteiler -400 liegt außerhalb des Bereichs 0 bis 65535 und wird nicht gesendet.";
        // The nearest step above the highest total that is sent: (864.2 - 45) / 0.0125 = 65536.
        QTest::newRow("one above 16 bits") << "864,2" << "Der Gesamtteiler 65536 liegt außerhalb des Bereichs 0 bis 65535 und wird nicht gesendet.";
    }
    void frequencyOutside16BitsIsRefused()
    {
        QFETCH(QString, rx);
        QFETCH(QString, message);
        QVERIFY(Type(Find<QLineEdit>("RxFreqEdit"), rx));
        // Arranged before the click, because a modal box can keep the click from returning until
        // it is answered.
        Answerer->Expect(QStringLiteral("OK"));
        QTest::mouseClick(Find<QPushButton>("SendFreqBtn"), Qt::LeftButton);
        QTRY_VERIFY(Answerer->AllAnswered());
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(Answerer->Seen[0].Text, message);
        // The status is set before the total is refused and stays; only the operation state goes
        // back to idle.
        QCOMPARE(Window->StatusText(), QStringLiteral("Stelle Frequenz ein..."));
        QCOMPARE(Window->OperationState(), TK7MemLoaderFm::opIdle);
        QCOMPARE(Telephone(QStringLiteral("divider")), -1);
        QVERIFY(ChannelFree());
    }

    void totalCaptionNotANumber()
    {
        // Set directly, since the total to send is read from this caption and typing a frequency
        // would not give such a text.
        Find<QLabel>("GesTeilerOut")->setText(QStringLiteral("30800x"));
        Answerer->Expect(QStringLiteral("OK"));
        QTest::mouseClick(Find<QPushButton>("SendFreqBtn"), Qt::LeftButton);
        QTRY_VERIFY(Answerer->AllAnswered());
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(Answerer->Seen[0].Text, QStringLiteral("Gesmmtteiler ist keine gültige Zahl!"));
        QCOMPARE(Answerer->Seen[0].Buttons, QStringList({"OK"}));
        QCOMPARE(Telephone(QStringLiteral("divider")), -1);
        // Here the refusal comes before the window has even connected to the server.
        QVERIFY(!::Find<TQBP_AutoServ>(*Window, "QBP")->Connected());
    }

    void sendPower_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("power");
        QTest::newRow("255: 11 FF") << "255" << 255;
        // A blank in front is accepted, while one behind is refused in powerRefused.
        QTest::newRow("leading blank: 11 07") << " 7" << 7;
        QTest::newRow("0: 11 00") << "0" << 0;
        // $ marks a hexadecimal number: $20 is 32.
        QTest::newRow("hexadecimal: 11 20") << "$20" << 0x20;
    }
    void sendPower()
    {
        QFETCH(QString, typed);
        QFETCH(int, power);
        auto* edit = Find<QLineEdit>("TXPowerEdit");
        QVERIFY(Type(edit, typed));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(Window->StatusText(), QStringLiteral("Stelle Ausgangsleistung ein..."));
        QVERIFY(Acknowledged());
        QCOMPARE(Telephone(QStringLiteral("txpower")), power);
        // The field keeps what was typed; it is not rewritten as a plain number.
        QCOMPARE(edit->text(), typed);
        QVERIFY(Answerer->Seen.isEmpty());
    }

    void powerRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message");
        // Two refusals are told apart: a number outside 0 to 255 gets the limits as information, a
        // text that is no whole number gets an error that quotes it, blanks included.
        QTest::newRow("256") << "256" << "Information" << "Ausgangsleistung Min = 0, Max = 255.";
        QTest::newRow("-1") << "-1" << "Information" << "Ausgangsleistung Min = 0, Max = 255.";
        QTest::newRow("trailing blank") << "7 " << "Fehler" << "'7 ' ist kein gültiger Integerwert.";
        QTest::newRow("empty") << "" << "Fehler" << "'' ist kein gültiger Integerwert.";
    }
    void powerRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, caption);
        QFETCH(QString, message);
        auto* edit = Find<QLineEdit>("TXPowerEdit");
        QVERIFY(Type(edit, typed));
        // Typing nothing has left the old text selected, so one Delete empties the field.
        if (typed.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(edit->text(), typed);
        Answerer->Expect(QStringLiteral("OK"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(Answerer->AllAnswered());
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Caption, caption);
        QCOMPARE(Answerer->Seen[0].Text, message);
        QCOMPARE(Answerer->Seen[0].Buttons, QStringList({"OK"}));
        QCOMPARE(Window->StatusText(), QStringLiteral("Stelle Ausgangsleistung ein..."));
        // The value is checked before any connection is made, so a refused power costs no exchange
        // with the server.
        QVERIFY(!::Find<TQBP_AutoServ>(*Window, "QBP")->Connected());
        QCOMPARE(Telephone(QStringLiteral("txpower")), -1);
    }

    void typingInPowerSendsNothing()
    {
        auto* edit = Find<QLineEdit>("TXPowerEdit");
        QVERIFY(Type(edit, QStringLiteral("12")));
        QCOMPARE(edit->text(), QStringLiteral("12"));
        // An empty status shows that no command was even begun; only the Return key starts one.
        QCOMPARE(Window->StatusText(), QString());
        QVERIFY(!::Find<TQBP_AutoServ>(*Window, "QBP")->Connected());
        QCOMPARE(Telephone(QStringLiteral("txpower")), -1);
    }

    void transmitterOnAndOff()
    {
        auto* button = Find<QPushButton>("TXEinAusBtn");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(Window->StatusText(), QStringLiteral("Schalte Sender ein..."));
        // Switching on shows at once, before any reply: from here on the transmitter must be taken
        // to be on.
        QCOMPARE(button->text(), QStringLiteral("Sender aus"));
        QVERIFY(::Find<TConversation>(*Window, "Conversation")->TransmitterOn());
        QTRY_COMPARE_WITH_TIMEOUT(Telephone(QStringLiteral("transmitter")), 1, WaitMs);
        QVERIFY(Acknowledged());

        // Off counts once the telephone has taken it.
        QTest::mouseClick(button, Qt::LeftButton);
        // This also shows that the confirmation of switching on is gone, so the wait below can
        // only end with the reply to switching off.
        QCOMPARE(Window->StatusText(), QStringLiteral("Schalte Sender aus..."));
        QCOMPARE(button->text(), QStringLiteral("Sender aus"));
        QVERIFY(::Find<TConversation>(*Window, "Conversation")->TransmitterOn());
        QVERIFY(Acknowledged());
        QCOMPARE(button->text(), QStringLiteral("Sender ein"));
        QVERIFY(!::Find<TConversation>(*Window, "Conversation")->TransmitterOn());
        QCOMPARE(Telephone(QStringLiteral("transmitter")), 0);
        QVERIFY(Answerer->Seen.isEmpty());
    }

    void twoQuickClicksSendBoth()
    {
        // The telephone takes its time, so the second click comes before the first reply.
        Other->Configure(QStringLiteral("delay=1000 timeout=3000"));
        QSignalSpy replies(::Find<TQBP_AutoServ>(*Window, "QBP"), &TQBP_AutoServ::OnReceive);
        auto* button = Find<QPushButton>("TXEinAusBtn");
        QTest::mouseClick(button, Qt::LeftButton);
        // The telephone acts before it replies, so its state tells when the first command has
        // arrived.
        QTRY_COMPARE_WITH_TIMEOUT(Telephone(QStringLiteral("transmitter")), 1, WaitMs);
        QTest::mouseClick(button, Qt::LeftButton);
        // Proves that the second click really came before the first reply; otherwise the test
        // would show nothing about overlapping commands.
        QCOMPARE(replies.count(), 0);
        // The second click is already a command to switch off, yet the window stays on until that
        // is confirmed.
        QVERIFY(::Find<TConversation>(*Window, "Conversation")->TransmitterOn());
        // Two replies mean that the second command was neither dropped nor merged with the first.
        // The final state is compared only after both.
        QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 2, WaitMs);
        QCOMPARE(button->text(), QStringLiteral("Sender ein"));
        QVERIFY(!::Find<TConversation>(*Window, "Conversation")->TransmitterOn());
        QCOMPARE(Telephone(QStringLiteral("transmitter")), 0);
        QCOMPARE(Window->StatusText(), QStringLiteral("K7 hat bestätigt."));
    }

    // Without the telephone's answer the transmitter may still be on: the
    // window keeps it on, caption and red included, and the next click
    // tries to switch it off again.
    void noAnswerKeepsTheTransmitterOn()
    {
        auto* button = Find<QPushButton>("TXEinAusBtn");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(Acknowledged());
        QCOMPARE(Telephone(QStringLiteral("transmitter")), 1);

        // Switched off, the telephone neither answers nor acts on 0x0E.
        Other->Configure(QStringLiteral("power=0"));
        Answerer->Expect(QStringLiteral("&Abbrechen"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Answerer->AllAnswered(), WaitMs);
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text, QStringLiteral("Keine Antwort des Gerätes!"));
        // The status changes only after the box has closed, so it is waited for.
        QTRY_COMPARE(Window->StatusText(), QStringLiteral("Aktion abgebrochen."));
        QCOMPARE(button->text(), QStringLiteral("Sender aus"));
        QVERIFY(::Find<TConversation>(*Window, "Conversation")->TransmitterOn());
        // The red comes from a style sheet, so one that is not empty stands for the warning
        // colour.
        QVERIFY(!button->styleSheet().isEmpty());

        // Taken, it is off.
        Other->Configure(QStringLiteral("power=1"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Shows that the click tried to switch off again, and not on, after the failed attempt.
        QCOMPARE(Window->StatusText(), QStringLiteral("Schalte Sender aus..."));
        QVERIFY(Acknowledged());
        QCOMPARE(button->text(), QStringLiteral("Sender ein"));
        QVERIFY(!::Find<TConversation>(*Window, "Conversation")->TransmitterOn());
        QCOMPARE(Telephone(QStringLiteral("transmitter")), 0);
    }

    // Another QBP program holds channel 3: the user may try again or give up.
    void channelHeldByAnotherProgram_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("freedOnRetry"); // the other program lets go while the box is up
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("telephone"); // key and the value it shows afterwards
        QTest::addColumn<int>("value");
        const QString refused = QStringLiteral("Verbindung konnte nich hergestellt werden!");
        // The abort row expects 0 for the transmitter, its state when never switched on; the
        // divider in the next row reads -1 because no frequency was taken.
        QTest::newRow("abort: nothing sent, the transmitter as it was")
            << "TXEinAusBtn" << QStringList{Abort} << false << refused << int(TK7MemLoaderFm::opIdle) << "transmitter"
            << 0;
        // Nothing goes out, and nothing is awaited.
        QTest::newRow("retry, refused again, abort")
            << "SendFreqBtn" << QStringList{Retry, Abort} << false << refused << int(TK7MemLoaderFm::opIdle)
            << "divider" << -1;
        // One box only: the channel is free when the retry is made, so the 42 typed before goes
        // out without being entered again.
        QTest::newRow("freed before the retry: sent")
            << "TXPowerEdit" << QStringList{Retry} << true << QStringLiteral("K7 hat bestätigt.")
            << int(TK7MemLoaderFm::opIdle) << "txpower" << 42;
    }
    void channelHeldByAnotherProgram()
    {
        QFETCH(QString, control);
        QFETCH(QStringList, answers);
        QFETCH(bool, freedOnRetry);
        QFETCH(QString, status);
        QFETCH(int, state);
        QFETCH(QString, telephone);
        QFETCH(int, value);
        QVERIFY(OpenedChannel(*Other, 3));
        // Everyone is told who holds it, the same account too.
        const QString refused = ChannelHolderText(*Other, 3);
        for (const QString& answer : answers) {
            // The channel is released while the box is up and before Retry is pressed, so the
            // first attempt surely fails and the second can succeed.
            if (freedOnRetry && answer == Retry)
                Answerer->ExpectAfter([this] { ClosedChannel(*Other); }, answer);
            else
                Answerer->Expect(answer);
        }
        // Power is sent with Return in its field, the other two commands with a click on their
        // button.
        if (control == QLatin1String("TXPowerEdit")) {
            auto* edit = Find<QLineEdit>("TXPowerEdit");
            QVERIFY(Type(edit, QStringLiteral("42")));
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            QTest::mouseClick(Find<QPushButton>(qPrintable(control)), Qt::LeftButton);
        }
        QTRY_VERIFY(Answerer->AllAnswered());
        // One box for each answer: giving up ends the matter, and a retry that succeeds raises no
        // further box.
        QCOMPARE(Answerer->Seen.size(), answers.size());
        for (const TModalAnswerer::TSeen& seen : std::as_const(Answerer->Seen)) {
            QCOMPARE(seen.Caption, QStringLiteral("Information"));
            QCOMPARE(seen.Text, refused);
            QCOMPARE(seen.Buttons, QStringList({Abort, Retry}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(Window->StatusText(), status, WaitMs);
        QCOMPARE(int(Window->OperationState()), state);
        QCOMPARE(Telephone(telephone), value);
        // Only a command sent switches the transmitter.
        QCOMPARE(Find<QPushButton>("TXEinAusBtn")->text(), QStringLiteral("Sender ein"));
        QVERIFY(!::Find<TConversation>(*Window, "Conversation")->TransmitterOn());
    }
};

// Widgets, focus and key events need a full QApplication, which this macro creates.
QTEST_MAIN(TestRadioCommands)
#include "tst_RadioCommands.moc"
