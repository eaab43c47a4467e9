// Window bounds, the last folder, the files opened last, the options of
// loading (start after loading, watch the file) and of the dump and the
// transmitter's last command, kept between runs in the user's settings (the
// registry on Windows, an INI file elsewhere).

#include "app/K7MemLoad.h"

#include "rules/NumberRead.h"
#include "rules/ProgramPath.h"
#include "rules/WindowBounds.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <stdexcept>

namespace {

// The design's frame around the client area: outer 629 x 311 around 621 x 284.
// Stored sizes are outer sizes; the same frame is used both ways so that a
// size survives any number of runs unchanged.
constexpr int FrameWidth = 8;
constexpr int FrameHeight = 27;

// Where a window that no screen would show comes back.
constexpr QPoint DesignPosition(21, 100);

// The open dialog's first size: wide enough for the name, size, type and date
// of a file side by side. Never larger than the screen's free area.
constexpr QSize OpenDlgDesignSize(760, 460);

// A stored value that is text; anything else counts as missing.
QString StoredText(const QSettings& settings, const QString& key, const QString& fallback)
{
    const QVariant value = settings.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

int StoredNumber(const QSettings& settings, const QString& key, int fallback)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString)
        return fallback;
    try {
        return ReadInteger(value.toString());
    } catch (const TIntegerTextError&) {
        return fallback;
    }
}

QString PersonalFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : QDir::toNativeSeparators(documents);
}

void WriteChecked(QSettings& settings, const QString& key, const QString& text)
{
    settings.setValue(key, text);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error(QStringLiteral("Die Einstellung \"%1\" kann nicht in \"%2\" geschrieben werden")
                                     .arg(settings.group() + QLatin1Char('/') + key, settings.fileName())
                                     .toStdString());
}

QString RecentFileKey(int number)
{
    return QStringLiteral("RecentFile%1").arg(number);
}

const QString TransmitterKey = QStringLiteral("TransmitterSentOn");

// The dump's view mode and the run after loading, by the texts they are stored as.
struct TStoredChoice {
    QAction* Item;
    const char* Text;
};

} // namespace

void TK7MemLoaderFm::LoadSettings()
{
    QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
    settings.beginGroup(QStringLiteral("WindowParams"));
    // Each size is applied before the next is read, with the current one as
    // default. The position is applied once fitted: a stored extreme must not
    // reach the window system.
    resize(StoredNumber(settings, QStringLiteral("Width"), width() + FrameWidth) - FrameWidth, height());
    resize(width(), StoredNumber(settings, QStringLiteral("Height"), height() + FrameHeight) - FrameHeight);
    TWindowBounds bounds{x(), y(), width() + FrameWidth, height() + FrameHeight};
    bounds.Left = StoredNumber(settings, QStringLiteral("Left"), bounds.Left);
    bounds.Top = StoredNumber(settings, QStringLiteral("Top"), bounds.Top);
    settings.endGroup();

    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens << screen->geometry();
        bounds = FitToScreen(bounds, primary->size(), screens, DesignPosition);
        resize(bounds.Width - FrameWidth, bounds.Height - FrameHeight);
    }
    move(bounds.Left, bounds.Top);

    settings.beginGroup(QStringLiteral("OpenDialog"));
    OpenDlgSize = QSize(StoredNumber(settings, QStringLiteral("Width"), OpenDlgDesignSize.width()),
                        StoredNumber(settings, QStringLiteral("Height"), OpenDlgDesignSize.height()));
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        OpenDlgSize = OpenDlgSize.boundedTo(primary->availableSize());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Directories"));
    OpenDlgInitialDir = StoredText(settings, QStringLiteral("LastOpen"), PersonalFolder());
    QStringList recent;
    for (int number = MaxRecentFiles; number >= 1; --number) {
        const QString path = StoredText(settings, RecentFileKey(number), QString());
        if (!path.isEmpty())
            recent = WithRecentFile(recent, path);
    }
    RecentFiles = recent;
    settings.endGroup();
    ShowRecentFiles();
    // F5 with nothing shown opens the file chosen last, in an earlier run too
    // (UpdateActions enables it at the end of FormCreate).
    LastProgramFile = RecentFiles.value(0);

    // What the window last sent to the transmitter, not what the telephone
    // did with it: left switched on, it is shown on and asked about at the
    // end, as in the run that left it so. The page's controls are made now,
    // so that the answer at closing can switch it off.
    Conversation->SetTransmitterMemory(&TransmitterStore);
    if (Conversation->TransmitterOn())
        BuildFrqCalcControls();

    // A text that names no choice leaves the design's.
    settings.beginGroup(QStringLiteral("Options"));
    const auto choose = [&settings](const QString& key, std::initializer_list<TStoredChoice> choices) {
        const QString stored = StoredText(settings, key, QString());
        for (const TStoredChoice& choice : choices)
            if (stored == QLatin1String(choice.Text))
                choice.Item->setChecked(true);
    };
    choose(QStringLiteral("StartAfterLoad"), {{StartNachLadenMnu, "1"}});
    choose(QStringLiteral("WatchFile"), {{DateiBeobachtenMnu, "1"}});
    choose(QStringLiteral("DumpFormat"), {{HexadezimalMnu, "hex"}, {DezimalMnu, "dec"}, {ASCIIMnu, "ascii"}});
    choose(QStringLiteral("DumpWordWidth"), {{N8BitbreitMnu, "8"}, {N16BitbreitMnu, "16"}});
    settings.endGroup();
}

bool TK7MemLoaderFm::TStoredTransmitter::TransmitterWasOn() const
{
    QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
    settings.beginGroup(QStringLiteral("Radio"));
    return StoredText(settings, TransmitterKey, QString()) == QLatin1String("1");
}

// Written at once, so that a run that ends without closing its window still
// leaves it known; closing writes it again and reports a failure.
void TK7MemLoaderFm::TStoredTransmitter::RememberTransmitterOn(bool on)
{
    QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
    settings.beginGroup(QStringLiteral("Radio"));
    settings.setValue(TransmitterKey, on ? QStringLiteral("1") : QStringLiteral("0"));
}

// The telephone chosen in the window, written at once: a window opened
// meanwhile finds it too.
QString TK7MemLoaderFm::StoredServerAddress() const
{
    QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
    settings.beginGroup(QStringLiteral("Server"));
    return StoredText(settings, QStringLiteral("Address"), QString());
}

void TK7MemLoaderFm::StoreServerAddress(const QString& address)
{
    QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
    settings.beginGroup(QStringLiteral("Server"));
    WriteChecked(settings, QStringLiteral("Address"), address);
}

void TK7MemLoaderFm::SaveSettings()
{
    QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"));
    settings.beginGroup(QStringLiteral("WindowParams"));
    WriteChecked(settings, QStringLiteral("Width"), QString::number(width() + FrameWidth));
    WriteChecked(settings, QStringLiteral("Height"), QString::number(height() + FrameHeight));
    WriteChecked(settings, QStringLiteral("Left"), QString::number(x()));
    WriteChecked(settings, QStringLiteral("Top"), QString::number(y()));
    settings.endGroup();
    settings.beginGroup(QStringLiteral("OpenDialog"));
    WriteChecked(settings, QStringLiteral("Width"), QString::number(OpenDlgSize.width()));
    WriteChecked(settings, QStringLiteral("Height"), QString::number(OpenDlgSize.height()));
    settings.endGroup();
    settings.beginGroup(QStringLiteral("Directories"));
    WriteChecked(settings, QStringLiteral("LastOpen"), OpenDlgInitialDir);
    for (int number = 1; number <= MaxRecentFiles; ++number)
        WriteChecked(settings, RecentFileKey(number), RecentFiles.value(number - 1));
    settings.endGroup();
    settings.beginGroup(QStringLiteral("Options"));
    WriteChecked(settings, QStringLiteral("StartAfterLoad"),
                 StartNachLadenMnu->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    WriteChecked(settings, QStringLiteral("WatchFile"),
                 DateiBeobachtenMnu->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    WriteChecked(settings, QStringLiteral("DumpFormat"),
                 DezimalMnu->isChecked() ? QStringLiteral("dec")
                 : ASCIIMnu->isChecked() ? QStringLiteral("ascii")
                                         : QStringLiteral("hex"));
    WriteChecked(settings, QStringLiteral("DumpWordWidth"),
                 N16BitbreitMnu->isChecked() ? QStringLiteral("16") : QStringLiteral("8"));
    settings.endGroup();
    settings.beginGroup(QStringLiteral("Radio"));
    WriteChecked(settings, TransmitterKey, Conversation->TransmitterOn() ? QStringLiteral("1") : QStringLiteral("0"));
    settings.endGroup();
}
