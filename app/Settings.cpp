// Window bounds and the last folder, kept between runs in the user's settings
// (the registry on Windows, an INI file elsewhere).

#include "app/K7MemLoad.h"

#include "rules/NumberRead.h"
#include "rules/WindowBounds.h"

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

    settings.beginGroup(QStringLiteral("Directories"));
    OpenDlgInitialDir = StoredText(settings, QStringLiteral("LastOpen"), PersonalFolder());
    settings.endGroup();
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
    settings.beginGroup(QStringLiteral("Directories"));
    WriteChecked(settings, QStringLiteral("LastOpen"), OpenDlgInitialDir);
    settings.endGroup();
}
