// The divider calculator on the real main window: typing, leaving a field by
// Tab, click or Enter, and what the six controls and the status line then show,
// under a locale with a decimal comma and one with a decimal point.

#include "FrequencyPage.h"
#include "TestSupport.h"

#include "WindowParts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

namespace {

// The order is that of the expected lists in the tests: receive frequency, transmit frequency,
// oscillator, total divider, A, N. Changing it here means changing those lists too.
const char* const CalculatorControls[] = {"RxFreqEdit", "TXFrqOutLabel", "OsZOut",
                                          "GesTeilerOut", "ATeilerEdit", "NTeilerEdit"};

} // namespace

class TestFrequencyCalc : public QObject {
    Q_OBJECT
private:
    // Made anew for each test by init() and dropped by cleanup(), so each test starts from the
    // design texts and an empty status line.
    std::unique_ptr<TK7MemLoaderFm> Window;
    TModalAnswerer* Answerer = nullptr;

    QLineEdit* Edit(const QString& name)
    {
        auto* edit = Window->findChild<QLineEdit*>(name);
        // Ends the whole run on a wrong name, so callers use the result without checking it for
        // null.
        if (!edit)
            qFatal("no edit field %s", qPrintable(name));
        return edit;
    }

    // The text of an edit field or the caption of a label.
    QString Text(const QString& name)
    {
        // Edit fields are tried first, then labels, so the tests can compare all six controls by
        // name alone. The qFatal at the end does not return, which is why no value follows it.
        if (auto* edit = Window->findChild<QLineEdit*>(name))
            return edit->text();
        if (auto* label = Window->findChild<QLabel*>(name))
            return label->text();
        qFatal("no control %s", qPrintable(name));
    }

    QStringList CalculatorTexts()
    {
        QStringList texts;
        for (const char* name : CalculatorControls)
            texts << Text(QLatin1String(name));
        return texts;
    }

    // False when the locale chosen does not have that separator.
    [[nodiscard]] static bool UseSeparator(const QString& separator)
    {
        // A text other than a comma chooses the decimal point. The default applies to QLocale
        // objects made from now on, so a window that already exists must ask for the locale when
        // it converts to follow the change.
        QLocale::setDefault(separator == QLatin1String(",") ? QLocale(QLocale::German, QLocale::Germany)
                                                            : QLocale(QLocale::English, QLocale::UnitedStates));
        return QLocale().decimalPoint() == separator;
    }

    // Focus into a field from wherever it is and replace its text by typing.
    // False when the field did not get the focus or the text.
    [[nodiscard]] static bool Type(QLineEdit* edit, const QString& text)
    {
        // Taking the focus away from another calculator field counts as leaving that field and
        // runs its conversion, so typing into two fields in turn converts after the first. The
        // focus may arrive late, hence the wait.
        edit->setFocus();
        if (!QTest::qWaitFor([edit] { return edit->hasFocus(); }))
            return false;
        // With everything selected the first key replaces the old text. The comparison at the end
        // also catches a text that the field's typing limit cut short.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        return edit->text() == text;
    }

private slots:
    void init()
    {
        // The locale is set before the window is made, so that the window is built under the
        // decimal comma whatever the test before it used.
        QVERIFY(UseSeparator(QStringLiteral(",")));
        Window = std::make_unique<TK7MemLoaderFm>();
        QVERIFY(ShowFrequencyPage(*Window));
        Answerer = new TModalAnswerer(this);
    }

    void cleanup()
    {
        // A message box that no test expected is counted by the answerer and fails the test here,
        // even when the test itself did not look for one.
        QCOMPARE(Answerer->Unexpected, 0);
        delete Answerer;
        Window.reset();
        QLocale::setDefault(QLocale::c());
    }

    void designTexts()
    {
        // These are texts of the design, not results: the total reads 0 beside a receive frequency
        // of 430, because nothing is calculated until a field is left.
        QCOMPARE(CalculatorTexts(),
                 QStringList({"430,000", "440,0000", "385,000", "0", "000", "0000"}));
    }

    void fromReceiveFrequency_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("rx");
        QTest::addColumn<QString>("tx");
        QTest::addColumn<QString>("oscillator");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("n");
        // Transmit is receive less 10 and the oscillator receive less 45. The total counts steps
        // of 0.0125: 385 / 0.0125 = 30800 = 481 * 64 + 16. Results are padded with blanks on the
        // left, to 8 places for the frequencies, 6 for the total, 3 for A and 4 for N.
        QTest::newRow("comma 430,000") << "," << "430,000" << "420,0000" << "385,0000" << " 30800" << " 16" << " 481";
        QTest::newRow("comma 430,0125") << "," << "430,0125" << "420,0125" << "385,0125" << " 30801" << " 17" << " 481";
        // A remainder of 0 is written as A = 64 with N one lower: the total 0 becomes -1 * 64 +
        // 64.
        QTest::newRow("comma 45: A 64, N -1") << "," << "45" << " 35,0000" << "  0,0000" << "     0" << " 64" << "  -1";
        // Below zero the division cuts toward zero and the remainder keeps the sign: -5 / 0.0125 =
        // -400 = -6 * 64 - 16. Rounding downward would give N -7 and A 48.
        QTest::newRow("comma 40: toward zero") << "," << "40" << " 30,0000" << " -5,0000" << "  -400" << "-16" << "  -6";
        // An exact half goes to the even step: 0.03125 / 0.0125 = 2.5 becomes 2, and 7.5 in the
        // next row becomes 8. Rounding halves up would make 3 of the first.
        QTest::newRow("comma 2.5 steps to 2") << "," << "45,03125" << " 35,0313" << "  0,0313" << "     2" << "  2" << "   0";
        QTest::newRow("comma 7.5 steps to 8") << "," << "45,09375" << " 35,0938" << "  0,0938" << "     8" << "  8" << "   0";
        QTest::newRow("comma blanks and exponent") << "," << " 4,3e2 " << "420,0000" << "385,0000" << " 30800" << " 16" << " 481";
        QTest::newRow("point 430.000") << "." << "430.000" << "420.0000" << "385.0000" << " 30800" << " 16" << " 481";
        QTest::newRow("point 40") << "." << "40" << " 30.0000" << " -5.0000" << "  -400" << "-16" << "  -6";
        QTest::newRow("point 2.5 steps to 2") << "." << "45.03125" << " 35.0313" << "  0.0313" << "     2" << "  2" << "   0";
    }
    void fromReceiveFrequency()
    {
        QFETCH(QString, separator);
        QFETCH(QString, rx);
        QFETCH(QString, tx);
        QFETCH(QString, oscillator);
        QFETCH(QString, total);
        QFETCH(QString, a);
        QFETCH(QString, n);
        // The window was built under the comma in init() and is not made again here, so the rows
        // with a point also show that the separator is looked up at conversion time.
        QVERIFY(UseSeparator(separator));
        QVERIFY(Type(Edit("RxFreqEdit"), rx));
        QTest::keyClick(Edit("RxFreqEdit"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Edit("ATeilerEdit"));
        // The receive frequency is expected exactly as typed, blanks and exponent included: the
        // conversion writes the other five controls and leaves its source alone.
        QCOMPARE(CalculatorTexts(), QStringList({rx, tx, oscillator, total, a, n}));
        QVERIFY(Answerer->Seen.isEmpty());
    }

    void fromDividers_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("typedInto");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QStringList>("texts"); // RX, TX, oscillator, total, A, N
        // The total is N * 64 + A = 481 * 64 + 0 = 30784, giving 384.8 for the oscillator and
        // 429.8 for receive. A of 0 is then written back as 64 with N 480, which is the same
        // total.
        QTest::newRow("comma A 0 becomes 64") << "," << "ATeilerEdit" << "0" << "481"
            << QStringList({"429,8000", "419,8000", "384,8000", " 30784", " 64", " 480"});
        QTest::newRow("comma N with leading blank") << "," << "NTeilerEdit" << " 481" << "16"
            << QStringList({"430,0000", "420,0000", "385,0000", " 30800", "16", " 481"});
        // An A above 64 is calculated with but not normalised: 481 * 64 + 100 = 30884, and both
        // fields keep the text they had.
        QTest::newRow("comma A above 64") << "," << "ATeilerEdit" << "100" << "481"
            << QStringList({"431,0500", "421,0500", "386,0500", " 30884", "100", "481"});
        QTest::newRow("comma negative A and N") << "," << "ATeilerEdit" << "-16" << "-6"
            << QStringList({" 40,0000", " 30,0000", " -5,0000", "  -400", "-16", "-6"});
        // A leading $ or x marks a hexadecimal number: $1E1 is 481 and x10 is 16. The fields keep
        // that notation after the conversion.
        QTest::newRow("comma hexadecimal") << "," << "NTeilerEdit" << "$1E1" << "x10"
            << QStringList({"430,0000", "420,0000", "385,0000", " 30800", "x10", "$1E1"});
        QTest::newRow("point A 0 becomes 64") << "." << "NTeilerEdit" << "481" << "0"
            << QStringList({"429.8000", "419.8000", "384.8000", " 30784", " 64", " 480"});
    }
    void fromDividers()
    {
        QFETCH(QString, separator);
        QFETCH(QString, typedInto);
        QFETCH(QString, typed);
        QFETCH(QString, other);
        QFETCH(QStringList, texts);
        QVERIFY(UseSeparator(separator));
        // The other divider is set with setText, which moves no focus and so converts nothing. The
        // one conversion under test comes from leaving the typed field, with both values in place.
        QLineEdit* field = Edit(typedInto);
        Edit(typedInto == QLatin1String("ATeilerEdit") ? QStringLiteral("NTeilerEdit") : QStringLiteral("ATeilerEdit"))
            ->setText(other);
        QVERIFY(Type(field, typed));
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(!field->hasFocus());
        QCOMPARE(CalculatorTexts(), texts);
        QVERIFY(Answerer->Seen.isEmpty());
    }

    // The widest numbers the calculator writes show whole in every control,
    // at the window's design size and at its smallest: the text of a label
    // fits its width, and an edit field shows its first and its last
    // character without scrolling.
    void numbersShownWhole_data()
    {
        QTest::addColumn<bool>("smallest");
        QTest::addColumn<QStringList>("steps"); // "Field=typed", each left with Tab
        QTest::addColumn<QString>("widest");    // the control that gets the widest text
        QTest::addColumn<QString>("text");
        const struct {
            const char* name;
            QStringList steps;
            const char* widest;
            const char* text;
        } rows[] = {
            {"receive 99999", {"RxFreqEdit=99999"}, "NTeilerEdit", "124942"},
            {"highest receive frequency typed", {"RxFreqEdit=26843590"}, "TXFrqOutLabel", "26843580,0000"},
            {"lowest receive frequency typed", {"RxFreqEdit=-9999999"}, "TXFrqOutLabel", "-10000009,0000"},
            {"total near the low end", {"RxFreqEdit=-2,68e7"}, "GesTeilerOut", "-2144003600"},
            {"oscillator near the low end", {"RxFreqEdit=-2,68e7"}, "OsZOut", "-26800045,0000"},
            {"N near the low end", {"RxFreqEdit=-2,68e7"}, "NTeilerEdit", "-33500056"},
            {"receive frequency from the dividers", {"RxFreqEdit=-2,68e7", "ATeilerEdit=0"}, "RxFreqEdit",
             "-26799999,8000"},
        };
        // Each row runs at both window sizes, since a control that is wide enough in the design
        // could become too narrow when the window shrinks.
        for (const bool smallest : {false, true})
            for (const auto& row : rows)
                QTest::addRow("%s, %s", row.name, smallest ? "smallest window" : "design size")
                    << smallest << row.steps << row.widest << row.text;
    }
    void numbersShownWhole()
    {
        QFETCH(bool, smallest);
        QFETCH(QStringList, steps);
        QFETCH(QString, widest);
        QFETCH(QString, text);
        if (smallest) {
            // 100 by 100 is a request below the minimum. The window stops at its minimum size, and
            // the wait covers a resize that takes effect later.
            Window->resize(100, 100);
            QTRY_COMPARE(Window->size(), Window->minimumSize());
        }
        // The steps build on each other: the last row first brings N to -33500056 through the
        // receive frequency, then sets A to 0. That gives a total of -2144003584 and a receive
        // frequency of -26799999.8.
        for (const QString& step : steps) {
            const QString field = step.section(QLatin1Char('='), 0, 0);
            // The typed part is everything after the first equals sign.
            QVERIFY(Type(Edit(field), step.section(QLatin1Char('='), 1)));
            QTest::keyClick(Edit(field), Qt::Key_Tab);
        }
        QCOMPARE(Text(widest), text);
        for (const char* name : CalculatorControls) {
            auto* control = Window->findChild<QWidget*>(QLatin1String(name));
            // A control's geometry is in its parent's coordinates, so this check holds for
            // controls that lie directly on the sheet.
            QVERIFY2(Find<QWidget>(*Window, "FrqCalcSheet")->rect().contains(control->geometry()), name);
            control->grab();
            const QFontMetrics metrics(control->font());
            // Keeps the text from being made to fit by a tiny font. pixelSize() is -1 for a font
            // set in points, so the font has to be set in pixels too.
            QVERIFY2(control->font().pixelSize() >= 10, name);
            if (auto* label = qobject_cast<QLabel*>(control)) {
                QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(),
                         qPrintable(QStringLiteral("%1: \"%2\"").arg(name, label->text())));
                continue;
            }
            // A text wider than its field would scroll by more than a pixel
            // between its first and its last character.
            auto* edit = static_cast<QLineEdit*>(control);
            // The cursor is put at both ends and its place read each time. QLineEdit works out its
            // scrolling when it paints, so a grab has to come between moving the cursor and asking
            // where it is.
            edit->setCursorPosition(0);
            edit->grab();
            const int first = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            edit->setCursorPosition(int(edit->text().size()));
            edit->grab();
            const int last = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            // Without scrolling, the two places lie as far apart as the text is wide. A text of
            // 130 pixels in a field showing 100 would scroll, and the distance would fall short by
            // about 30. One pixel is allowed for rounding.
            QVERIFY2(qAbs(last - first - metrics.horizontalAdvance(edit->text())) <= 1,
                     qPrintable(QStringLiteral("%1: \"%2\"").arg(name, edit->text())));
        }
        QVERIFY(Answerer->Seen.isEmpty());
    }

    void leavingByMouseClickConverts()
    {
        QVERIFY(Type(Edit("RxFreqEdit"), QStringLiteral("430,0125")));
        // A click moves the focus by another route than Tab, and the conversion has to hang on the
        // leaving, not on the key.
        QTest::mouseClick(Edit("NTeilerEdit"), Qt::LeftButton);
        QTRY_VERIFY(Edit("NTeilerEdit")->hasFocus());
        QCOMPARE(Text("GesTeilerOut"), QStringLiteral(" 30801"));
        QCOMPARE(Text("ATeilerEdit"), QStringLiteral(" 17"));
    }

    // The conversion may write a text longer than the field's typing limit;
    // typing at its end is refused all the same, and the field can be
    // shortened and typed into again.
    void typingLimitAfterALongConvertedText()
    {
        QVERIFY(Type(Edit("ATeilerEdit"), QStringLiteral("64")));
        // Moving on from A already converts once, with the design text of N; typing 9999 then
        // replaces the N this left behind.
        QVERIFY(Type(Edit("NTeilerEdit"), QStringLiteral("9999")));
        QLineEdit* rx = Edit("RxFreqEdit");
        QTest::mouseClick(rx, Qt::LeftButton);
        QTRY_VERIFY(rx->hasFocus());
        // 9999 * 64 + 64 = 640000 steps of 0.0125 are 8000, and 45 more is 8045. Its text has nine
        // characters, one more than can be typed.
        QCOMPARE(rx->text(), QStringLiteral("8045,0000"));
        QTest::keyClick(rx, Qt::Key_End);
        QTest::keyClicks(rx, QStringLiteral("12345"));
        QCOMPARE(rx->text(), QStringLiteral("8045,0000"));
        QTest::keyClick(rx, Qt::Key_Backspace);
        QTest::keyClick(rx, Qt::Key_Backspace);
        QCOMPARE(rx->text(), QStringLiteral("8045,00"));
        QTest::keyClicks(rx, QStringLiteral("12345"));
        // Seven characters were left after the two deletions, so one of the five digits still fits
        // and the other four are refused.
        QCOMPARE(rx->text(), QStringLiteral("8045,001"));
    }

    // Bad text fails the conversion before anything is written, whether the
    // field is left by Tab or by Enter. Enter's chain ends there: the focus
    // stays in the field and no status text follows.
    void badTextChangesNothing_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed"); // empty: leave the design text
        QTest::addColumn<QString>("nText");  // set into NTeilerEdit first; empty: design text
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("enter"); // left by Enter, else by Tab
        struct TRow {
            const char* Name;
            const char* Separator;
            const char* Field;
            const char* Typed;
            const char* NText;
            const char* Message;
        };
        // An empty Typed or NText leaves the design text standing. The first row uses that: the
        // design's 430,000 is no number once the decimal point applies.
        const TRow rows[] = {
            {"point: design text is no number", ".", "RxFreqEdit", "", "",
             "'430,000' ist kein gültiger Gleitkommawert."},
            {"comma: letters", ",", "RxFreqEdit", "abc", "", "'abc' ist kein gültiger Gleitkommawert."},
            {"comma: point as separator", ",", "RxFreqEdit", "430.0", "", "'430.0' ist kein gültiger Gleitkommawert."},
            {"comma: blank inside N, leaving A", ",", "ATeilerEdit", "", "4 1", "'4 1' ist kein gültiger Integerwert."},
            {"N with trailing blank", ",", "NTeilerEdit", "481 ", "", "'481 ' ist kein gültiger Integerwert."},
            {"A not whole", ",", "ATeilerEdit", "1,5", "481", "'1,5' ist kein gültiger Integerwert."},
            {"both bad: N is read first", ",", "ATeilerEdit", "y", "zz", "'zz' ist kein gültiger Integerwert."},
            {"total beyond 32 bits", ",", "RxFreqEdit", "99999999", "",
             "Die Empfangsfrequenz '99999999' ergibt einen Gesamtteiler außerhalb des 32-Bit-Bereichs."},
            {"beyond double", ",", "RxFreqEdit", "-1e400", "",
             "Die Empfangsfrequenz '-1e400' ergibt einen Gesamtteiler außerhalb des 32-Bit-Bereichs."},
        };
        // The nine rows run once with Tab and once with Enter, because Enter has more to do
        // afterwards, moving the focus and setting the status, and must give that up on an error.
        for (const bool enter : {false, true}) {
            for (const TRow& row : rows)
                QTest::addRow("%s, %s", row.Name, enter ? "Enter" : "Tab")
                    << QString::fromUtf8(row.Separator) << QString::fromUtf8(row.Field) << QString::fromUtf8(row.Typed)
                    << QString::fromUtf8(row.NText) << QString::fromUtf8(row.Message) << enter;
        }
    }
    void badTextChangesNothing()
    {
        QFETCH(QString, separator);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, nText);
        QFETCH(QString, message);
        QFETCH(bool, enter);
        QVERIFY(UseSeparator(separator));
        if (!nText.isEmpty())
            Edit("NTeilerEdit")->setText(nText);
        QLineEdit* edit = Edit(field);
        // Here the design text itself is the bad input, so the field gets the focus without
        // anything being typed into it.
        if (typed.isEmpty()) {
            edit->setFocus();
            QTRY_VERIFY(edit->hasFocus());
        } else {
            QVERIFY(Type(edit, typed));
        }
        // Taken after the typing, so the bad text belongs to the state that has to survive. The
        // status text set next is a marker that would show any later writing to the status line.
        const QStringList before = CalculatorTexts();
        const QString status = QStringLiteral("vorher");
        SetStatusText(*Window, status);

        // The answer is lined up before the key is sent: the message box is modal and has to be
        // answered while it is open.
        Answerer->Expect(QStringLiteral("OK"));
        QTest::keyClick(edit, enter ? Qt::Key_Return : Qt::Key_Tab);
        QTRY_VERIFY(Answerer->AllAnswered());
        // Exactly one box: leaving the field and the key that caused it must not both report the
        // same error.
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Caption, QStringLiteral("Fehler"));
        QCOMPARE(Answerer->Seen[0].Icon, QMessageBox::Critical);
        QCOMPARE(Answerer->Seen[0].Text, message);
        QCOMPARE(Answerer->Seen[0].Buttons, QStringList({"OK"}));
        QCOMPARE(CalculatorTexts(), before);
        QCOMPARE(Window->StatusText(), status);
        // The window's own focus widget is asked for and not the application's, since it holds
        // even if the window is not active again after the box has closed.
        if (enter)
            QCOMPARE(Window->focusWidget(), edit);
    }

    void emptiedFieldIsAnError()
    {
        // An emptied divider field is a conversion error too, named by its empty text.
        Edit("NTeilerEdit")->setText(QStringLiteral("481"));
        // A test of its own, because an empty text in the table above means "leave the design
        // text", and typing an empty text would not clear a field. N gets a valid number first, so
        // the error can come only from A.
        QLineEdit* a = Edit("ATeilerEdit");
        a->setFocus();
        QTRY_VERIFY(a->hasFocus());
        a->selectAll();
        QTest::keyClick(a, Qt::Key_Delete);
        QCOMPARE(a->text(), QString());
        const QStringList before = CalculatorTexts();
        Answerer->Expect(QStringLiteral("OK"));
        QTest::keyClick(a, Qt::Key_Tab);
        QTRY_VERIFY(Answerer->AllAnswered());
        QCOMPARE(Answerer->Seen.size(), 1);
        QCOMPARE(Answerer->Seen[0].Text, QStringLiteral("'' ist kein gültiger Integerwert."));
        QCOMPARE(CalculatorTexts(), before);
    }

    // Enter converts the field, moves the focus on and shows the status text of the field it
    // arrives at, so the status in each row describes the next field and not the one typed into.
    void enterMovesOnConvertsAndTells_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("total");
        QTest::newRow("receive frequency") << "RxFreqEdit" << "430,000" << "ATeilerEdit"
            << "Einstellung des A-Teilers (Anteil mit Vorteiler 65)" << " 30800";
        // N still has its design text 0000, so A 0 gives a total of 0. In the last row A is still
        // 000 and N 481 gives 481 * 64 = 30784.
        QTest::newRow("A divider") << "ATeilerEdit" << "0" << "NTeilerEdit"
            << "Einstellung des N-Teilers (Anteil mit Vorteiler 64)" << "     0";
        QTest::newRow("N divider") << "NTeilerEdit" << "481" << "RxFreqEdit"
            << "Einstellung der Empfangsfrequenz" << " 30784";
    }
    void enterMovesOnConvertsAndTells()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, next);
        QFETCH(QString, status);
        QFETCH(QString, total);
        QLineEdit* edit = Edit(field);
        QVERIFY(Type(edit, typed));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), Edit(next));
        QCOMPARE(Window->StatusText(), status);
        QCOMPARE(Text("GesTeilerOut"), total);
        QVERIFY(Answerer->Seen.isEmpty());
    }

    void enterChainGoesRound()
    {
        QVERIFY(Type(Edit("RxFreqEdit"), QStringLiteral("430,0125")));
        // The keypad's Enter is used here, where the other tests send Return. Starting from
        // 430,0125, A 17 and N 481 lead back to 481 * 64 + 17 = 30801, so the second and third
        // conversions change nothing.
        for (const char* field : {"RxFreqEdit", "ATeilerEdit", "NTeilerEdit"})
            QTest::keyClick(Edit(QLatin1String(field)), Qt::Key_Enter);
        QCOMPARE(QApplication::focusWidget(), Edit("RxFreqEdit"));
        QCOMPARE(Window->StatusText(), QStringLiteral("Einstellung der Empfangsfrequenz"));
        QCOMPARE(CalculatorTexts(),
                 QStringList({"430,0125", "420,0125", "385,0125", " 30801", " 17", " 481"}));
    }

    void otherKeysPassOn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("receive frequency") << "RxFreqEdit";
        QTest::newRow("A divider") << "ATeilerEdit";
        QTest::newRow("N divider") << "NTeilerEdit";
    }
    void otherKeysPassOn()
    {
        QFETCH(QString, field);
        QLineEdit* edit = Edit(field);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        // Clearing by setText keeps the focus in the field, so no conversion runs and the status
        // line stays as empty as it was in the new window.
        edit->setText(QString());
        QTest::keyClicks(edit, QStringLiteral("12"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("1"));
        QVERIFY(edit->hasFocus());
        QCOMPARE(Window->StatusText(), QString());
    }
};

// This main makes a full application object with widgets, as the tests need a real window with
// focus, keys and painting.
QTEST_MAIN(TestFrequencyCalc)
#include "tst_FrequencyCalc.moc"
