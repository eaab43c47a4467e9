// Reading whole and real numbers from the window's fields, and the texts of
// the errors the general error report shows for them.

#include "rules/NumberRead.h"

#include <QTest>
#include <cstdint>

// Qt has no built-in metatype for long double. The declaration must stand before the first
// addColumn or QFETCH that uses the type, or those templates do not compile.
Q_DECLARE_METATYPE(long double)

class TestNumberRead : public QObject {
    Q_OBJECT
private slots:
    // The accepted form is leading blanks, one optional sign, an optional hex prefix ($, x, X, 0x
    // or 0X) and then digits of that base.
    void readInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "481" << 481;
        QTest::newRow("leading blank as the program writes it") << " 481" << 481;
        QTest::newRow("several leading blanks and minus") << "   -12" << -12;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("leading zeros") << "000" << 0;
        QTest::newRow("dollar hex") << "$1F" << 31;
        QTest::newRow("x hex lower digits") << "x1f" << 31;
        QTest::newRow("capital X hex") << "X10" << 16;
        QTest::newRow("0x hex") << "0x10" << 16;
        QTest::newRow("0X hex largest") << "0X7fffffff" << 2147483647;
        // The sign belongs before the prefix and applies to the hex value: $10 is 16, so the
        // result is -16.
        QTest::newRow("minus before hex prefix") << "-$10" << -16;
        // A single 0 could also begin a 0x prefix; with nothing after it, it has to count as a
        // decimal digit.
        QTest::newRow("lone zero") << "0" << 0;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        QTest::newRow("smallest") << "-2147483648" << int(INT32_MIN);
        // The magnitude 2147483648 is one more than the largest int and is valid only with the
        // minus. Without it, the same hex digits are refused in the table below.
        QTest::newRow("smallest in hex") << "-0x80000000" << int(INT32_MIN);
        // The limit is on the value, not on the number of digits, so 25 characters are fine here.
        QTest::newRow("many leading zeros") << "0000000000000000000000012" << 12;
    }
    void readInteger()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(ReadInteger(text), value);
    }

    // A refusal means an exception that carries the text; no default value is handed back.
    void readIntegerRefuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   ";
        // Blanks are skipped only in front. ReadFloat differs here and takes them on both sides.
        QTest::newRow("trailing blank") << "481 ";
        QTest::newRow("blank inside") << "4 81";
        QTest::newRow("blank after sign") << "- 1";
        QTest::newRow("sign only") << "-";
        QTest::newRow("two signs") << "+-1";
        QTest::newRow("one above largest") << "2147483648";
        QTest::newRow("one below smallest") << "-2147483649";
        QTest::newRow("hex above signed range") << "0x80000000";
        // This exceeds even an unsigned 64-bit integer, so the range must be checked while the
        // digits are gathered; a wrapped sum could look valid.
        QTest::newRow("twenty digits") << "99999999999999999999";
        QTest::newRow("dollar only") << "$";
        QTest::newRow("0x only") << "0x";
        QTest::newRow("hex digit out of range") << "$1G";
        QTest::newRow("hex digits without prefix") << "1F";
        QTest::newRow("prefix after zeros") << "00x10";
        QTest::newRow("decimal fraction") << "1.5";
        QTest::newRow("decimal comma") << "1,5";
        QTest::newRow("letters") << "abc";
        QTest::newRow("letters after digits") << "12abc";
        // Unicode counts these characters as digits too, so a test such as QChar::isDigit would
        // let them through. Only the ASCII digits are meant.
        QTest::newRow("full-width digits") << QStringLiteral("１２");
        QTest::newRow("tab before") << "\t12";
    }
    void readIntegerRefuses()
    {
        QFETCH(QString, text);
        try {
            ReadInteger(text);
            // Reached only if nothing was thrown. QFAIL records the failure and leaves the
            // function; an exception of another type is not caught here and fails the test as
            // well.
            QFAIL("no error raised");
        } catch (const TIntegerTextError& error) {
            // The message quotes the text exactly as entered, blanks included. what() delivers
            // UTF-8, which matters for the "ü".
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
        }
    }

    void readFloat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<long double>("value");
        QTest::newRow("comma design text") << "430,000" << "," << 430.0L;
        QTest::newRow("point") << "430.000" << "." << 430.0L;
        QTest::newRow("blanks around") << "  45,03125  " << "," << 45.03125L;
        QTest::newRow("whole") << "45" << "," << 45.0L;
        QTest::newRow("plus sign") << "+2" << "." << 2.0L;
        QTest::newRow("minus") << "-40" << "," << -40.0L;
        // A separator without digits on either side still reads as 0, while an empty text or a
        // bare sign is refused.
        QTest::newRow("lone separator reads 0") << "," << "," << 0.0L;
        QTest::newRow("sign and lone separator") << "-." << "." << 0.0L;
        QTest::newRow("leading separator") << ",5" << "," << 0.5L;
        QTest::newRow("trailing separator") << "5." << "." << 5.0L;
        QTest::newRow("exponent") << "1,5e3" << "," << 1500.0L;
        QTest::newRow("negative capital exponent") << "1.5E-1" << "." << 0.15L;
        QTest::newRow("exponent with plus") << "4e+2" << "," << 400.0L;
        QTest::newRow("separator then exponent") << ",e5" << "," << 0.0L;
        QTest::newRow("eight nines") << "99999999" << "," << 99999999.0L;
        QTest::newRow("near top of long double") << "1e4932" << "." << 1e4932L;
        // Underflow quietly gives 0, whereas overflow is an error, as the rows beyond long double
        // show.
        QTest::newRow("too small reads 0") << "1e-5000" << "." << 0.0L;
        QTest::newRow("zero with huge exponent") << "0e99999" << "." << 0.0L;
        // The exponent alone lies beyond the range, but 0.0001 brings the value back to 1e4931.
        // The range therefore has to be judged on the whole number, not on the exponent.
        QTest::newRow("small digits, large exponent") << "0,0001e4935" << "," << 1e4931L;
    }
    void readFloat()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(long double, value);
        // The comparison has no tolerance, so the conversion must yield the same long double as
        // the compiler does for the literal. A negative zero from "-." would still equal 0.
        QVERIFY(ReadFloat(text, separator) == value);
    }

    void readFloatRefuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        // Only the separator passed in is accepted. Guessing between point and comma could turn
        // 430,000 into a number a thousand times too large.
        QTest::newRow("design text under a point") << "430,000" << ".";
        QTest::newRow("point under a comma") << "430.000" << ",";
        QTest::newRow("thousands point under a comma") << "1.000,5" << ",";
        QTest::newRow("thousands comma under a point") << "1,000.5" << ".";
        QTest::newRow("two separators") << "1,,5" << ",";
        QTest::newRow("blank inside") << "1 000" << ",";
        QTest::newRow("empty") << "" << ",";
        QTest::newRow("blanks only") << "   " << ",";
        QTest::newRow("sign only") << "-" << ",";
        QTest::newRow("two signs") << "--1" << ",";
        QTest::newRow("letters") << "abc" << ",";
        QTest::newRow("exponent without mantissa") << "e5" << ",";
        QTest::newRow("exponent without digits") << "1e" << ",";
        QTest::newRow("exponent sign without digits") << "1e+" << ",";
        QTest::newRow("separator in exponent") << "1e2,5" << ",";
        QTest::newRow("hex") << "0x10" << ".";
        // The C library's strtold reads "inf", "nan" and hex such as "0x10" as numbers, so these
        // texts have to be turned away explicitly if it does the conversion.
        QTest::newRow("infinity") << "inf" << ".";
        QTest::newRow("not a number") << "nan" << ".";
        QTest::newRow("beyond long double") << "1e5000" << ".";
        QTest::newRow("beyond long double, negative") << "-1,2e4932" << ",";
        // This exponent does not fit into 32 bits; it must lead to a refusal and not wrap round to
        // a small one.
        QTest::newRow("huge exponent") << "1e999999999999999999" << ".";
    }
    void readFloatRefuses()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        try {
            ReadFloat(text, separator);
            QFAIL("no error raised");
        } catch (const TFloatTextError& error) {
            // The wording differs from the integer error in the last word only, so the exception
            // type and the text have to be kept in step.
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
        }
    }
};

QTEST_APPLESS_MAIN(TestNumberRead)
#include "tst_NumberRead.moc"
