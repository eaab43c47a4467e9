#pragma once

#include <QString>
#include <QStringList>

// How a file system spells paths. On Windows "\", "/" and ":" end a folder;
// elsewhere "\" and ":" are ordinary characters of a file name and only "/"
// does.
enum class TPathStyle { Windows, Unix };

#ifdef Q_OS_WIN
constexpr TPathStyle HostPathStyle = TPathStyle::Windows;
#else
constexpr TPathStyle HostPathStyle = TPathStyle::Unix;
#endif

// Folder of a chosen file: the path up to its last separator, without that
// separator unless it stands for a root. Windows: "C:\Programme\demo.sk7"
// gives "C:\Programme", "C:\demo.sk7" gives "C:\", "C:demo.sk7" gives "C:".
// Unix: "/home/a\b.sk7" gives "/home", "/demo.sk7" gives "/". A bare name
// gives "".
QString FolderOfPath(const QString& path, TPathStyle style = HostPathStyle);

// The file name without its folder: the part after the last separator.
QString FileNameOfPath(const QString& path, TPathStyle style = HostPathStyle);

// The path the open dialog's answer stands for: a name without any extension
// gets the default suffix, unless a file of exactly that name exists.
QString WithDefaultSuffix(const QString& path, const QString& suffix, bool exists,
                          TPathStyle style = HostPathStyle);

// The program file named on the loader's command line: the first argument
// after the program's own name that is no option (an option begins with "-";
// after "--" every argument is a file). Empty when there is none.
QString ProgramFileArgument(const QStringList& arguments);

// The files opened last, newest first, at most MaxRecentFiles of them.
constexpr int MaxRecentFiles = 8;

// The list after opening path: path first, its earlier place dropped (on
// Windows names match whatever their case and separators), the oldest
// entries beyond the limit left out.
QStringList WithRecentFile(const QStringList& recent, const QString& path, TPathStyle style = HostPathStyle);
