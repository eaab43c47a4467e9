#pragma once

// The loader window's parts as a test reaches them: by their names, as the
// user sees them.

#include "TestSupport.h"
#include "app/K7MemLoad.h"
#include "app/ToolPictures.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QList>
#include <QSettings>
#include <QStringList>
#include <QToolButton>
#include <initializer_list>

// A component of the window by its name (objectName()); null when there is
// none, as for the frequency page's controls before its first showing.
template <class T>
T* Find(const QObject& owner, const char* name)
{
    return owner.findChild<T*>(QLatin1String(name));
}

// Widgets of the window by their names, in the order given.
inline QList<QWidget*> Widgets(const QObject& owner, std::initializer_list<const char*> names)
{
    QList<QWidget*> widgets;
    for (const char* name : names)
        widgets << Find<QWidget>(owner, name);
    return widgets;
}

// The program image the window shows: the block its dump shows.
inline TMemoryObj* Program(const QObject& window)
{
    return Find<TDataDump>(window, "DumpView")->Memory;
}

// The entries of the recent list in OpenMnu, RecentFileMnu1 first.
inline QList<QAction*> RecentFileMnu(const QObject& window)
{
    QList<QAction*> entries;
    while (auto* entry = window.findChild<QAction*>(QStringLiteral("RecentFileMnu%1").arg(entries.size() + 1)))
        entries << entry;
    return entries;
}

// The files of the recent list, newest first, as its entries carry them.
inline QStringList RecentFiles(const QObject& window)
{
    QStringList files;
    for (const QAction* entry : RecentFileMnu(window))
        if (!entry->data().toString().isEmpty())
            files << entry->data().toString();
    return files;
}

// Sets the status line's text, so that a test sees the next one come.
inline void SetStatusText(const QObject& window, const QString& text)
{
    Find<QLabel>(window, "StatusText")->setText(text);
}

// The folder the next window's OpenDlg starts in, stored as an earlier run
// leaves it.
inline void StoreOpenDlgFolder(const QString& folder)
{
    QSettings(QStringLiteral("Vandrel"), QStringLiteral("SK7MemoryLoader"))
        .setValue(QStringLiteral("Directories/LastOpen"), folder);
}

// OpenDlg, once the user has opened it with OpenBtn and closed it again: it
// is made on its first use.
inline QFileDialog* OpenDlgOnceShown(TK7MemLoaderFm& window)
{
    TModalAnswerer answerer;
    answerer.Expect(TModalAnswerer::CloseBox);
    Find<QToolButton>(window, "OpenBtn")->click();
    return answerer.AllAnswered() && answerer.Unexpected == 0 ? Find<QFileDialog>(window, "OpenDlg") : nullptr;
}
