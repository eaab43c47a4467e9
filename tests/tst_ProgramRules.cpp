// Pure rules of opening a program file: the folder and the name taken from a
// chosen path, and the identifier test.

#include "rules/ProgramImage.h"
#include "rules/ProgramPath.h"

#include <QTest>

// Runs small functions on strings, lists and bytes against tables of inputs and expected results,
// without a window or a file on disk. Each test slot reads one row at a time from the slot of the
// same name ending in _data, calls the function under test and compares. Whatever would depend on
// the surroundings, such as the path style or whether a file exists, comes in as a column. The
// slots share no state and can run in any order.
class TestProgramRules : public QObject {
    Q_OBJECT
private slots:
    void folderAndName_data()
    {
        QTest::addColumn<TPathStyle>("style");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        // The style is handed over as an argument, so both sets of path rules are tested on
        // whatever platform runs the tests.
        const auto win = TPathStyle::Windows;
        const auto elsewhere = TPathStyle::Unix;
        QTest::newRow("windows folder") << win << R"(C:\Programme\demo.sk7)" << R"(C:\Programme)" << "demo.sk7";
        QTest::newRow("windows drive root") << win << R"(D:\test.bin)" << R"(D:\)" << "test.bin";
        QTest::newRow("drive without separator") << win << "C:demo.sk7" << "C:" << "demo.sk7";
        QTest::newRow("windows bare name") << win << "demo.sk7" << "" << "demo.sk7";
        QTest::newRow("unc share root") << win << R"(\\server\demo.sk7)" << R"(\\server)" << "demo.sk7";
        QTest::newRow("double separator kept") << win << R"(C:\a\\demo.sk7)" << R"(C:\a\\)" << "demo.sk7";
        QTest::newRow("windows with slashes") << win << "C:/Programme/demo.sk7" << "C:/Programme" << "demo.sk7";
        // The last separator decides, and under Windows rules a colon is one. It stays with the
        // folder, as in the row with C: above.
        QTest::newRow("windows: colon ends the folder") << win << "C:/a:b.sk7" << "C:/a:" << "b.sk7";
        QTest::newRow("unix folder") << elsewhere << "/home/k7/prog/demo.sk7" << "/home/k7/prog" << "demo.sk7";
        QTest::newRow("unix root") << elsewhere << "/demo.sk7" << "/" << "demo.sk7";
        QTest::newRow("unix bare name") << elsewhere << "demo.sk7" << "" << "demo.sk7";
        QTest::newRow("unix: colon is a character") << elsewhere << "/home/k7/a:b.sk7" << "/home/k7" << "a:b.sk7";
        QTest::newRow("unix: backslash is a character") << elsewhere << R"(/home/k7/a\b.sk7)" << "/home/k7"
                                                        << R"(a\b.sk7)";
        QTest::newRow("unix: a name like a drive") << elsewhere << "C:demo.sk7" << "" << "C:demo.sk7";
        // Only a slash separates under Unix rules. There is none here, so the folder is empty and
        // the whole text is the name.
        QTest::newRow("unix: backslashes only") << elsewhere << R"(\\server\demo.sk7)" << ""
                                                << R"(\\server\demo.sk7)";
        QTest::newRow("unix double separator kept") << elsewhere << "/a//demo.sk7" << "/a//" << "demo.sk7";
    }
    void folderAndName()
    {
        QFETCH(TPathStyle, style);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QCOMPARE(FolderOfPath(path, style), folder);
        QCOMPARE(FileNameOfPath(path, style), name);
    }

    // "bin" only for a name without an extension that names no file.
    void defaultSuffix_data()
    {
        QTest::addColumn<TPathStyle>("style");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("path");
        const auto win = TPathStyle::Windows;
        const auto elsewhere = TPathStyle::Unix;
        QTest::newRow("no extension, no such file") << elsewhere << "/k7/prog" << false << "/k7/prog.bin";
        QTest::newRow("no extension, the file exists") << elsewhere << "/k7/prog" << true << "/k7/prog";
        QTest::newRow("an extension") << elsewhere << "/k7/prog.sk7" << false << "/k7/prog.sk7";
        QTest::newRow("a dot in the folder only") << elsewhere << "/k7.d/prog" << false << "/k7.d/prog.bin";
        // The backslash belongs to the name here, so the name is a.b\prog, which has a dot and
        // stays as typed. In the Windows row below the name is just prog, the dot lies in the
        // folder, and .bin is added.
        QTest::newRow("unix: a dot after a backslash") << elsewhere << R"(/k7/a.b\prog)" << false
                                                      << R"(/k7/a.b\prog)";
        QTest::newRow("windows: a dot in the folder only") << win << R"(C:\k7.d\prog)" << false
                                                          << R"(C:\k7.d\prog.bin)";
    }
    void defaultSuffix()
    {
        QFETCH(TPathStyle, style);
        QFETCH(QString, typed);
        QFETCH(bool, exists);
        QFETCH(QString, path);
        // The suffix is passed without its dot; the function puts the dot in.
        QCOMPARE(WithDefaultSuffix(typed, QStringLiteral("bin"), exists, style), path);
    }

    void identifier_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << QByteArray("SK7PRG") << true;
        QTest::newRow("lower case") << QByteArray("sk7prg") << false;
        QTest::newRow("last letter differs") << QByteArray("SK7PRX") << false;
        // One byte fewer than the identifier, and none at all in the next row: short input has to
        // be refused, not compared past its end.
        QTest::newRow("too short") << QByteArray("SK7PR") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void identifier()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(HasProgramIdentifier(TByteArray(bytes.begin(), bytes.end())), accepted);
    }

    // What the loader takes from its command line: the desktop entry gives
    // one file; Qt's own options are gone before.
    void fileArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::newRow("none") << QStringList{"K7MemLoader"} << "";
        // Even the program's own name is absent, so the function may not count on a first entry.
        QTest::newRow("no arguments at all") << QStringList{} << "";
        QTest::newRow("a file") << QStringList{"K7MemLoader", "/k7/demo.sk7"} << "/k7/demo.sk7";
        QTest::newRow("a relative file") << QStringList{"K7MemLoader", "demo.sk7"} << "demo.sk7";
        QTest::newRow("the first of two") << QStringList{"K7MemLoader", "a.sk7", "b.sk7"} << "a.sk7";
        QTest::newRow("options are passed over") << QStringList{"K7MemLoader", "--x", "-y", "a.sk7"} << "a.sk7";
        QTest::newRow("only options") << QStringList{"K7MemLoader", "--x"} << "";
        // The entry -- ends the options. It is not taken as the file itself, and -demo.sk7 after
        // it is a name despite its dash.
        QTest::newRow("after --, a name like an option")
            << QStringList{"K7MemLoader", "--", "-demo.sk7"} << "-demo.sk7";
        // The first entry is passed over by its position, even when it looks like a program file.
        QTest::newRow("the program's own name is none") << QStringList{"/k7/demo.sk7"} << "";
        QTest::newRow("blank in the name") << QStringList{"K7MemLoader", "/k7/mein programm.sk7"}
                                           << "/k7/mein programm.sk7";
    }
    void fileArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QCOMPARE(ProgramFileArgument(arguments), file);
    }

    // The recent list: newest first, each file once, at most eight.
    void recentFiles_data()
    {
        QTest::addColumn<TPathStyle>("style");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QStringList>("after");
        const auto win = TPathStyle::Windows;
        const auto elsewhere = TPathStyle::Unix;
        // Index 0 is the newest entry, so /k7/1.sk7 is the newest and /k7/8.sk7 the oldest.
        QStringList eight;
        for (int i = 1; i <= 8; ++i)
            eight << QStringLiteral("/k7/%1.sk7").arg(i);
        QTest::newRow("first") << elsewhere << QStringList{} << "/k7/a.sk7" << QStringList{"/k7/a.sk7"};
        QTest::newRow("newest first") << elsewhere << QStringList{"/k7/a.sk7"} << "/k7/b.sk7"
                                      << QStringList{"/k7/b.sk7", "/k7/a.sk7"};
        QTest::newRow("again: moves up, once") << elsewhere << QStringList{"/k7/a.sk7", "/k7/b.sk7", "/k7/c.sk7"}
                                               << "/k7/b.sk7" << QStringList{"/k7/b.sk7", "/k7/a.sk7", "/k7/c.sk7"};
        // 9 goes to the front and mid(0, 7) keeps 1 to 7, so 8 falls off the end and the list
        // stays at eight.
        QTest::newRow("the ninth drops the oldest") << elsewhere << eight << "/k7/9.sk7"
                                                    << (QStringList{"/k7/9.sk7"} + eight.mid(0, 7));
        // The same mid(0, 7) for another reason: 8 is already in the list and moves from the end
        // to the front, so 1 to 7 all remain. Cutting the list before removing the old entry would
        // give a wrong result in the row on moving up.
        QTest::newRow("full, one again: nothing dropped")
            << elsewhere << eight << "/k7/8.sk7" << (QStringList{"/k7/8.sk7"} + eight.mid(0, 7));
        QTest::newRow("empty entries go") << elsewhere << QStringList{"", "/k7/a.sk7"} << "/k7/b.sk7"
                                          << QStringList{"/k7/b.sk7", "/k7/a.sk7"};
        QTest::newRow("unix: case tells files apart") << elsewhere << QStringList{"/k7/A.sk7"} << "/k7/a.sk7"
                                                      << QStringList{"/k7/a.sk7", "/k7/A.sk7"};
        // c:/k7/a.SK7 and C:\K7\A.sk7 count as one file. The spelling just opened replaces the old
        // one, while the other entry keeps its own.
        QTest::newRow("windows: case and separators do not")
            << win << QStringList{R"(C:\K7\A.sk7)", "C:/k7/b.sk7"} << "c:/k7/a.SK7"
            << QStringList{"c:/k7/a.SK7", "C:/k7/b.sk7"};
    }
    void recentFiles()
    {
        QFETCH(TPathStyle, style);
        QFETCH(QStringList, before);
        QFETCH(QString, opened);
        QFETCH(QStringList, after);
        QCOMPARE(WithRecentFile(before, opened, style), after);
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this .cpp and not
// in a header.
QTEST_MAIN(TestProgramRules)
#include "tst_ProgramRules.moc"
