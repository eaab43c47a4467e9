// The tool bar's pictures: the desktop's icon theme's where it has them, by
// the freedesktop names, else the pictures the loader draws; every button
// keeps its hint either way.

#include "TestSupport.h"

#include "WindowParts.h"
#include "app/ToolPictures.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// A small icon theme of the test's own: each icon a square of one colour.
struct TTestIcon {
    const char* Name;
    QRgb Colour;
};

void WriteTheme(const QString& root, const QString& theme, const QList<TTestIcon>& icons)
{
    QDir dir(root);
    QVERIFY(dir.mkpath(theme + QStringLiteral("/16x16/actions")));
    WriteTestFile(dir.filePath(theme), QStringLiteral("index.theme"),
                  QStringLiteral("[Icon Theme]\nName=%1\nComment=Test\nDirectories=16x16/actions\n\n"
                                 "[16x16/actions]\nSize=16\nContext=Actions\nType=Fixed\n")
                      .arg(theme)
                      .toUtf8());
    for (const TTestIcon& icon : icons) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(icon.Colour);
        QVERIFY(image.save(dir.filePath(theme + QStringLiteral("/16x16/actions/") + QLatin1String(icon.Name)
                                        + QStringLiteral(".png"))));
    }
}

QImage Shown(const QToolButton* button)
{
    return button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

const QRgb OpenColour = qRgb(10, 200, 10);
const QRgb ReloadColour = qRgb(20, 20, 210);
const QRgb StartColour = qRgb(200, 200, 30);
const QRgb RebootColour = qRgb(130, 30, 130);
const QRgb ShutdownColour = qRgb(230, 120, 10);
const QRgb PreferencesColour = qRgb(40, 180, 180);
const QRgb WiredColour = qRgb(90, 60, 30);

} // namespace

class TestToolIcons : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Themes;
    QTemporaryDir FallbackTheme;

    static QToolButton* Button(TK7MemLoaderFm& window, const QString& name)
    {
        return window.findChild<QToolButton*>(name);
    }

private slots:
    void initTestCase()
    {
        const QList<TTestIcon> common{{"document-open", OpenColour},
                                      {"view-refresh", ReloadColour},
                                      {"media-playback-start", StartColour},
                                      {"system-reboot", RebootColour},
                                      {"system-shutdown", ShutdownColour},
                                      {"network-wired", WiredColour}};
        WriteTheme(Themes.path(), QStringLiteral("k7-wired"), common);
        WriteTheme(Themes.path(), QStringLiteral("k7-full"),
                   common + QList<TTestIcon>{{"preferences-system", PreferencesColour}});
        WriteTheme(Themes.path(), QStringLiteral("k7-empty"), {});
        // "hicolor", the fallback theme, is the name Qt reports on a desktop
        // without a theme: even with these icons in it, the drawn pictures
        // show. Apart, since every theme falls back to it.
        WriteTheme(FallbackTheme.path(), QStringLiteral("hicolor"), common);
        // Only the test's themes: the machine's own stay out of it.
        QIcon::setThemeSearchPaths({Themes.path()});
        QIcon::setFallbackSearchPaths({});
        QIcon::setFallbackThemeName(QStringLiteral("k7-empty"));
    }

    void init() { ClearStoredSettings(); }

    // Each button shows the theme's icon of its name; the connection button
    // takes "network-wired" where the theme lacks "preferences-system".
    void themeIcons_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QRgb>("colour");
        for (const QString& theme : {QStringLiteral("k7-wired"), QStringLiteral("k7-full")}) {
            const auto row = [&theme](const char* button, const char* hint, QRgb colour) {
                QTest::newRow(qPrintable(theme + QStringLiteral(", ") + QLatin1String(button)))
                    << theme << QString::fromLatin1(button) << QString::fromUtf8(hint) << colour;
            };
            row("OpenBtn", "Öffnet eine SK7-Binärdatei", OpenColour);
            row("ReloadBtn", "Lädt die zuletzt geöffnete SK7-Binärdatei erneut ins K7", ReloadColour);
            row("RunBtn", "Startet Programm im RAM des K7", StartColour);
            row("ConSetupBtn", "Öffnet den Verbindungsdialog des QBP-Servers",
                theme == QLatin1String("k7-full") ? PreferencesColour : WiredColour);
        }
    }
    void themeIcons()
    {
        QFETCH(QString, theme);
        QFETCH(QString, button);
        QFETCH(QString, hint);
        QFETCH(QRgb, colour);
        QIcon::setThemeName(theme);
        TK7MemLoaderFm window;
        QToolButton* tool = Button(window, button);
        QVERIFY(tool);
        // The hint, with the command's key behind it.
        QCOMPARE(tool->toolTip(),
                 QStringLiteral("%1 (%2)").arg(hint, tool->defaultAction()->shortcut().toString(QKeySequence::NativeText)));
        const QImage shown = Shown(tool);
        QCOMPARE(shown.size(), QSize(16, 16));
        QCOMPARE(QColor(shown.pixel(8, 8)), QColor(colour));
        QCOMPARE(QColor(shown.pixel(1, 14)), QColor(colour));

        // A palette change leaves the theme's icons as they are.
        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Button, Qt::black);
        dark.setColor(QPalette::ButtonText, Qt::white);
        QApplication::setPalette(dark);
        QCOMPARE(QColor(Shown(tool).pixel(8, 8)), QColor(colour));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // Reset and power-off keep the loader's pictures whatever the theme
    // holds under these names (they stand for the computer's own reboot and
    // shutdown there), and so read on a dark tool bar as on a light one.
    void telephoneButtonsKeepTheirPictures_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light palette") << false;
        QTest::newRow("dark palette") << true;
    }
    void telephoneButtonsKeepTheirPictures()
    {
        QFETCH(bool, dark);
        QIcon::setThemeName(QStringLiteral("k7-full"));
        if (dark) {
            QPalette palette = QApplication::palette();
            palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
            palette.setColor(QPalette::ButtonText, Qt::white);
            palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
            QApplication::setPalette(palette);
        }
        const auto light = qScopeGuard([] { QApplication::setPalette(QApplication::style()->standardPalette()); });
        TK7MemLoaderFm window;
        QCOMPARE(Shown(Button(window, QStringLiteral("ResetBtn"))),
                 MakeToolPictures(window.palette()).at(6).toImage().convertToFormat(QImage::Format_ARGB32));
        const QImage aus = Shown(Button(window, QStringLiteral("AusBtn")));
        QCOMPARE(aus, MakeToolPictures(window.palette()).at(8).toImage().convertToFormat(QImage::Format_ARGB32));
        // The red ring, its white field and the black mark, on any tool bar.
        QCOMPARE(QColor(aus.pixel(8, 5)), QColor(Qt::black));
        QVERIFY(QColor(aus.pixel(1, 8)).red() > 150 && QColor(aus.pixel(1, 8)).green() < 90);
        QCOMPARE(QColor(aus.pixel(4, 8)), QColor(Qt::white));
    }

    // Without the icons, the drawn pictures, which follow the palette.
    void drawnPictures_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("a theme without these icons") << "k7-empty";
        QTest::newRow("no theme on the desktop") << "keines";
        QTest::newRow("only the fallback theme") << "hicolor";
    }
    void drawnPictures()
    {
        QFETCH(QString, theme);
        QIcon::setThemeName(theme);
        if (theme == QLatin1String("hicolor"))
            QIcon::setThemeSearchPaths({Themes.path(), FallbackTheme.path()});
        const auto searchPaths = qScopeGuard([this] { QIcon::setThemeSearchPaths({Themes.path()}); });
        TK7MemLoaderFm window;
        const QList<std::pair<QString, QImage>> expected{
            {QStringLiteral("OpenBtn"), MakeToolPictures(window.palette()).at(0).toImage()},
            {QStringLiteral("ReloadBtn"), MakeReloadPicture(window.palette()).toImage()},
            {QStringLiteral("RunBtn"), MakeToolPictures(window.palette()).at(2).toImage()},
            {QStringLiteral("ResetBtn"), MakeToolPictures(window.palette()).at(6).toImage()},
            {QStringLiteral("AusBtn"), MakeToolPictures(window.palette()).at(8).toImage()},
            {QStringLiteral("ConSetupBtn"), MakeToolPictures(window.palette()).at(4).toImage()}};
        for (const auto& [name, picture] : expected) {
            QToolButton* tool = Button(window, name);
            QVERIFY(tool);
            QCOMPARE(Shown(tool), picture.convertToFormat(QImage::Format_ARGB32));
        }
        // The reload picture is drawn: a stroke in the button text's colour.
        const QImage reload = Shown(Button(window, QStringLiteral("ReloadBtn")));
        QCOMPARE(reload.size(), QSize(16, 16));
        const QColor ink = window.palette().color(QPalette::ButtonText);
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                inked += qAlpha(reload.pixel(x, y)) == 255 && QColor(reload.pixel(x, y)).rgb() == ink.rgb();
        QVERIFY2(inked >= 20, qPrintable(QString::number(inked)));
    }
};

QTEST_MAIN(TestToolIcons)
#include "tst_ToolIcons.moc"
