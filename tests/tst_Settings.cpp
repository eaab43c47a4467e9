// Window bounds and the last folder between runs: reading with defaults,
// keeping the window on the screen, writing at the end, and a store that
// cannot be written.

#include "TestSupport.h"

#include "WindowParts.h"
#include "rules/WindowBounds.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

namespace {

// Each call opens a new object on the same organisation and application name, so tests write and
// read the settings without holding one open. QSettings cannot be copied; returning it works
// because the temporary becomes the caller's object directly.
QSettings Store()
{
    return QSettings(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
}

// Full size of the primary screen, not the area left free by panels. It needs a running
// application object, so it may be called from tests and data functions but not from static
// initialisers.
QSize Screen()
{
    return QGuiApplication::primaryScreen()->size();
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and again before every data row, so no row sees
    // values that an earlier window wrote when it closed.
    void init() { ClearStoredSettings(); }

    void fitToScreen_data()
    {
        QTest::addColumn<TWindowBounds>("stored");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<TWindowBounds>("shown");
        const QList<QRect> primary{QRect(0, 0, 800, 600)};
        // Outer bounds in the order left, top, width, height. The frame counts as 8 across and 27
        // down, so 629 x 311 outside is the 621 x 284 client size checked further down.
        const TWindowBounds design{21, 100, 629, 311};
        const int most = std::numeric_limits<int>::max();
        QTest::newRow("fits") << design << primary << design;
        // 700 + 629 = 1329 passes the right edge at 800, so left becomes 800 - 629 = 171 and the
        // width is kept.
        QTest::newRow("right edge out: moves left") << TWindowBounds{700, 100, 629, 311} << primary
                                                    << TWindowBounds{171, 100, 629, 311};
        // A width that cannot fit is cut to the screen less 10 on either side: 800 - 20 = 780,
        // with left at 10. Moving alone would not help here.
        QTest::newRow("wider than the screen") << TWindowBounds{21, 100, 1000, 311} << primary
                                               << TWindowBounds{10, 100, 780, 311};
        QTest::newRow("ends exactly at the right edge") << TWindowBounds{171, 100, 629, 311} << primary
                                                        << TWindowBounds{171, 100, 629, 311};
        // Only the right and bottom edges pull the window back. A negative left or top is kept as
        // long as part of the window can be seen.
        QTest::newRow("negative left stays") << TWindowBounds{-50, -20, 629, 311} << primary
                                             << TWindowBounds{-50, -20, 629, 311};
        // The vertical rule mirrors the horizontal one: 500 + 311 = 811 is over 600, so top
        // becomes 600 - 311 = 289.
        QTest::newRow("bottom edge out: moves up") << TWindowBounds{21, 500, 629, 311} << primary
                                                   << TWindowBounds{21, 289, 629, 311};
        QTest::newRow("higher than the screen") << TWindowBounds{21, 100, 629, 700} << primary
                                                << TWindowBounds{21, 10, 629, 580};
        QTest::newRow("ends exactly at the bottom") << TWindowBounds{21, 289, 629, 311} << primary
                                                    << TWindowBounds{21, 289, 629, 311};
        // Sums of stored extremes overflow 32 bits.
        QTest::newRow("left at the largest int") << TWindowBounds{most, 100, 629, 311} << primary
                                                 << TWindowBounds{171, 100, 629, 311};
        QTest::newRow("top at the largest int") << TWindowBounds{21, most, 629, 311} << primary
                                                << TWindowBounds{21, 289, 629, 311};
        QTest::newRow("width at the largest int") << TWindowBounds{21, 100, most, 311} << primary
                                                  << TWindowBounds{10, 100, 780, 311};
        QTest::newRow("left and width at the largest int") << TWindowBounds{most, 100, most, 311} << primary
                                                           << TWindowBounds{10, 100, 780, 311};
        // Off every screen: back at the design position.
        QTest::newRow("left -5000") << TWindowBounds{-5000, 100, 629, 311} << primary << design;
        QTest::newRow("top -5000") << TWindowBounds{21, -5000, 629, 311} << primary << design;
        QTest::newRow("left at the smallest int") << TWindowBounds{std::numeric_limits<int>::min(), 100, 629, 311}
                                                  << primary << design;
        // The columns run from -628 to 0, so exactly column 0 is on the screen and the position
        // counts as visible. One pixel further left, in the next row, the right end is 0, nothing
        // shows and the design position returns.
        QTest::newRow("one column still shows") << TWindowBounds{-628, 100, 629, 311} << primary
                                                << TWindowBounds{-628, 100, 629, 311};
        QTest::newRow("not one column shows") << TWindowBounds{-629, 100, 629, 311} << primary << design;
        // Going back to the design position comes before fitting: from left 21 the right end would
        // be 21 + 790 = 811, so left moves on to 800 - 790 = 10. The width is under 800 and is not
        // cut.
        QTest::newRow("back home, fitted") << TWindowBounds{-5000, 100, 790, 311} << primary
                                           << TWindowBounds{10, 100, 790, 311};
        // A screen left of the primary one is real.
        const QList<QRect> two{QRect(-1280, 0, 1280, 1024), QRect(0, 0, 800, 600)};
        // Left -1000 is visible on the second screen and stays. The height is still fitted to the
        // primary screen: 300 + 311 = 611 is over 600, so top becomes 289 although the left screen
        // is 1024 high.
        QTest::newRow("on the screen on the left") << TWindowBounds{-1000, 300, 629, 311} << two
                                                   << TWindowBounds{-1000, 289, 629, 311};
        QTest::newRow("left of the screen on the left") << TWindowBounds{-2000, 100, 629, 311} << two << design;
    }
    void fitToScreen()
    {
        QFETCH(TWindowBounds, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(TWindowBounds, shown);
        // The size is that of the primary screen, used for fitting; the list of screens decides
        // whether the window is visible at all; the point is where it goes when it is not.
        QCOMPARE(FitToScreen(stored, QSize(800, 600), screens, QPoint(21, 100)), shown);
    }

    // Stored positions through the real window, on the test's one screen.
    void storedPosition_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QPoint>("shown");
        // The expected left uses the outer width of 629, because pos() includes the frame while
        // size() does not.
        QTest::newRow("left 2147483647: at the right edge") << "2147483647" << "100"
                                                            << QPoint(Screen().width() - 629, 100);
        // One coordinate off the screen resets both: in the next row a good left of 300 is given
        // up together with the bad top.
        QTest::newRow("left -5000") << "-5000" << "100" << QPoint(21, 100);
        QTest::newRow("top -5000") << "300" << "-5000" << QPoint(21, 100);
        QTest::newRow("top -2147483648") << "300" << "-2147483648" << QPoint(21, 100);
        QTest::newRow("partly shown stays") << "-50" << "-20" << QPoint(-50, -20);
    }
    void storedPosition()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(QPoint, shown);
        {
            // The inner block destroys the store before the window is built, which writes out any
            // pending changes first.
            QSettings store = Store();
            store.setValue("WindowParams/Left", left);
            store.setValue("WindowParams/Top", top);
        }
        TK7MemLoaderFm window;
        QCOMPARE(window.pos(), shown);
        QCOMPARE(window.size(), QSize(621, 284));
    }

    void firstStart()
    {
        TK7MemLoaderFm window;
        QCOMPARE(window.pos(), QPoint(21, 100));
        QCOMPARE(window.size(), QSize(621, 284));
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The documents folder can be empty when the platform names none; the home folder then
        // takes its place. The window holds the path with native separators, so the expected value
        // is converted too.
        QCOMPARE(window.OpenDlgFolder(), QDir::toNativeSeparators(documents.isEmpty() ? QDir::homePath() : documents));
    }

    // The manual page names the file the window writes its settings to.
    void manualPageNamesTheSettingsFile()
    {
        const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        QVERIFY(!configHome.isEmpty());
        const QString written = QDir(configHome).filePath(QStringLiteral("Vandrel/SK7MemoryLoader.conf"));
        // The file is removed first, so finding it afterwards proves that this window wrote it.
        QFile::remove(written);
        delete new TK7MemLoaderFm;
        QVERIFY2(QFileInfo::exists(written), qPrintable(written));
        QFile page(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../packaging/man/K7MemLoader.1"));
        QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList named;
        for (const QString& line : QString::fromUtf8(page.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String(".I $XDG_CONFIG_HOME/")))
                named << line.mid(int(qstrlen(".I $XDG_CONFIG_HOME/")));
        // Comparing whole lists demands exactly one such line in the page. The expected entry is
        // the path below the configuration folder, Vandrel/SK7MemoryLoader.conf.
        QCOMPARE(named, QStringList{QDir(configHome).relativeFilePath(written)});
    }

    // Written at the end as decimal text; read at the next start.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("windows folder") << R"(C:\Projekte)";
        QTest::newRow("drive root keeps its separator") << R"(D:\)";
        QTest::newRow("unix folder") << "/home/k7/Programme";
        // In an INI style settings file a bare comma separates list items, so this folder comes
        // back whole only if it is escaped or quoted on writing.
        QTest::newRow("folder with a comma") << "/home/k7/a,b";
    }
    void roundTrip()
    {
        QFETCH(QString, folder);
        StoreOpenDlgFolder(folder);
        {
            TK7MemLoaderFm window;
            QCOMPARE(window.OpenDlgFolder(), folder);
            window.move(30, 40);
            window.resize(500, 250);
            QVERIFY(!Find<QFileDialog>(window, "OpenDlg")); // never shown: the folder is saved all the same
            // The window has already read the folder. With the key gone, the value found after the
            // block can only come from the window's own save on closing.
            Store().remove(QStringLiteral("Directories/LastOpen"));
        }
        QSettings store = Store();
        // Outer sizes are stored: 500 + 8 = 508 and 250 + 27 = 277. The second window must take
        // the frame off again to come back at 500 x 250, otherwise it would grow with every start.
        QCOMPARE(store.value("WindowParams/Width").toString(), QStringLiteral("508"));
        QCOMPARE(store.value("WindowParams/Height").toString(), QStringLiteral("277"));
        QCOMPARE(store.value("WindowParams/Left").toString(), QStringLiteral("30"));
        QCOMPARE(store.value("WindowParams/Top").toString(), QStringLiteral("40"));
        QCOMPARE(store.value("Directories/LastOpen").toString(), folder);

        TK7MemLoaderFm again;
        QCOMPARE(again.pos(), QPoint(30, 40));
        QCOMPARE(again.size(), QSize(500, 250));
        QCOMPARE(again.OpenDlgFolder(), folder);
    }

    // Numbers follow the whole-number rules; anything else gives the default.
    void storedTexts_data()
    {
        // The column is a QVariant so that rows can store values that are not text, such as a list
        // or a rectangle.
        QTest::addColumn<QVariant>("width");
        QTest::addColumn<int>("outerWidth");
        QTest::newRow("decimal") << QVariant("700") << 700;
        QTest::newRow("leading blanks and sign") << QVariant("  +700") << 700;
        // 2 * 256 + 11 * 16 + 12 = 700.
        QTest::newRow("dollar hexadecimal") << QVariant("$2BC") << 700;
        QTest::newRow("0x hexadecimal") << QVariant("0x2bc") << 700;
        QTest::newRow("$275 is 629") << QVariant("$275") << 629;
        QTest::newRow("letters") << QVariant("abc") << 629;
        QTest::newRow("trailing blank") << QVariant("700 ") << 629;
        QTest::newRow("empty") << QVariant("") << 629;
        // The first item alone would be a valid 700, but a list is not searched for a number and
        // the default width applies.
        QTest::newRow("not text: a list") << QVariant(QStringList{"700", "1"}) << 629;
        QTest::newRow("not text: a rectangle") << QVariant(QRect(1, 2, 3, 4)) << 629;
    }
    void storedTexts()
    {
        QFETCH(QVariant, width);
        QFETCH(int, outerWidth);
        {
            QSettings store = Store();
            store.setValue("WindowParams/Width", width);
            store.setValue("Directories/LastOpen", QRect(1, 2, 3, 4));
        }
        TK7MemLoaderFm window;
        QCOMPARE(window.width() + 8, outerWidth);
        QCOMPARE(window.pos(), QPoint(21, 100));
        QVERIFY(!window.OpenDlgFolder().isEmpty()); // the personal folder, not the rectangle
        QVERIFY(Find<TDataDump>(window, "DumpView")); // the window came up complete
        QVERIFY(Program(window));
    }

    void keptOnTheScreen()
    {
        const QSize screen = Screen();
        {
            QSettings store = Store();
            store.setValue("WindowParams/Left", QString::number(screen.width() - 100));
            store.setValue("WindowParams/Top", "-50");
            store.setValue("WindowParams/Height", QString::number(screen.height() + 500));
        }
        TK7MemLoaderFm window;
        QCOMPARE(window.x(), screen.width() - 629);
        // The stored height exceeds the screen, so it is cut to the screen less 20 and top is set
        // to 10, whatever the stored -50 says. The left edge is only moved, as the width fits.
        QCOMPARE(window.y(), 10);
        QCOMPARE(window.height() + 27, screen.height() - 20);
    }

    // A store that cannot be written is reported by the general error report
    // and the window still goes away.
    void unwritableStore()
    {
        QTemporaryDir dir;
        // A plain file stands where the configuration folder would need a directory, so nothing
        // can be created below it. The path applies only to QSettings objects made afterwards and
        // must be set before the window is built.
        const QString blocker = WriteTestFile(dir.path(), QStringLiteral("not-a-folder"), "x");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker + QStringLiteral("/config"));
        // The report is modal and would block the test, so the answerer has to be waiting with its
        // OK before the window closes.
        TModalAnswerer answerer;
        answerer.Expect(QStringLiteral("OK"));
        {
            TK7MemLoaderFm window;
        }
        // The path is global to the process, so it is put back before the checks: a failing
        // QCOMPARE returns at once and would leave later tests with the blocked path.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        // Several values are saved on closing, yet the user must see a single report.
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Fehler"));
        QVERIFY2(answerer.Seen[0].Text.contains(QStringLiteral("WindowParams/Width")), qPrintable(answerer.Seen[0].Text));
        QVERIFY(answerer.Seen[0].Text.endsWith(QLatin1Char('.')));
    }
};

// Creates the application object before any test or data function runs, which the windows and
// Screen() rely on. The moc include has to follow because the class with Q_OBJECT is defined in
// this source file.
QTEST_MAIN(TestSettings)
#include "tst_Settings.moc"
