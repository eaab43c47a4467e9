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
    return path.mid(LastSeparator(path, style) + 1);
}

QString WithDefaultSuffix(const QString& path, const QString& suffix, bool exists, TPathStyle style)
{
    const QString name = FileNameOfPath(path, style);
    if (exists || suffix.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + suffix;
}
