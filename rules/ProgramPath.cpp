/*
 * Takes paths apart, completes file names, picks the program file from the command line and keeps
 * the list of recent files, all on strings without touching the disk. The folder and the name are
 * cut at the same LastSeparator, and the style parameter lets either system's rules run on any
 * host.
 */
#include "rules/ProgramPath.h"

namespace {

bool IsSeparator(QChar c, TPathStyle style)
{
    if (c == QLatin1Char('/'))
        return true;
    return style == TPathStyle::Windows && (c == QLatin1Char('\\') || c == QLatin1Char(':'));
}

qsizetype LastSeparator(const QString& path, TPathStyle style)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (IsSeparator(path.at(i), style))
            return i;
    return -1;
}

} // namespace

QString FolderOfPath(const QString& path, TPathStyle style)
{
    const qsizetype last = LastSeparator(path, style);
    if (last < 0)
        return {};
    // A drive's colon stays: "C:demo.sk7" lies in "C:".
    if (path.at(last) == QLatin1Char(':'))
        return path.left(last + 1);
    // Keep the separator of a root: at the start, after a drive's colon, or
    // after another separator.
    const bool root = last == 0 || IsSeparator(path.at(last - 1), style);
    return path.left(root ? last + 1 : last);
}

QString FileNameOfPath(const QString& path, TPathStyle style)
{
    // A bare name gives -1, so mid(0) returns it whole.
    return path.mid(LastSeparator(path, style) + 1);
}

QString WithDefaultSuffix(const QString& path, const QString& suffix, bool exists, TPathStyle style)
{
    // The dot is looked for in the name alone, so "v1.2/demo" still gets its suffix.
    const QString name = FileNameOfPath(path, style);
    if (exists || suffix.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString ProgramFileArgument(const QStringList& arguments)
{
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Only the first "--" is swallowed; a second one is returned as a file name.
        if (!optionsEnded && argument == QLatin1String("--"))
            optionsEnded = true;
        else if (optionsEnded || !argument.startsWith(QLatin1Char('-')))
            return argument;
    }
    return {};
}

namespace {

bool SamePath(const QString& a, const QString& b, TPathStyle style)
{
    if (style == TPathStyle::Unix)
        return a == b;
    // Both copies get the same separators first, so "C:/a.bin" and "c:\A.BIN" match.
    QString left = a;
    QString right = b;
    left.replace(QLatin1Char('/'), QLatin1Char('\\'));
    right.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return left.compare(right, Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList WithRecentFile(const QStringList& recent, const QString& path, TPathStyle style)
{
    // The new path takes one of the eight places, so at most seven earlier ones follow, in their
    // old order.
    QStringList list{path};
    for (const QString& earlier : recent)
        if (list.size() < MaxRecentFiles && !earlier.isEmpty() && !SamePath(earlier, path, style))
            list << earlier;
    return list;
}
