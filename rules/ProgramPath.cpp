#include "rules/ProgramPath.h"

namespace {

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

bool IsDrivePrefix(const QString& path)
{
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter();
}

// Index of the last separator, or -1. A colon counts only as the end of a
// drive prefix: elsewhere it is an ordinary character of a file name.
qsizetype LastSeparator(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (IsSeparator(path.at(i)))
            return i;
    return IsDrivePrefix(path) ? 1 : -1;
}

} // namespace

QString FolderOfPath(const QString& path)
{
    const qsizetype last = LastSeparator(path);
    if (last < 0)
        return {};
    if (path.at(last) == QLatin1Char(':'))
        return path.left(last + 1);
    // Keep the separator of a root: at the start, after a drive's colon, or
    // after another separator.
    const bool root = last == 0 || path.at(last - 1) == QLatin1Char(':') || IsSeparator(path.at(last - 1));
    return path.left(root ? last + 1 : last);
}

QString FileNameOfPath(const QString& path)
{
    return path.mid(LastSeparator(path) + 1);
}
