#include "rules/RegularFile.h"

#include "rules/SystemError.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

namespace {

bool Fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

} // namespace

bool WriteRegularFile(const QString& fileName, const QByteArray& bytes, QString* reason)
{
    if (fileName.isEmpty())
        return Fail(reason, QStringLiteral("Kein Dateiname angegeben"));
    // The system would take the name only up to the NUL.
    if (fileName.contains(QChar(0)))
        return Fail(reason, QStringLiteral("Der Dateiname enthält ein NUL-Zeichen"));
    // Follows symbolic links: what counts is what the name leads to.
    const QFileInfo target(fileName);
    if (target.isDir())
        return Fail(reason, QStringLiteral("Das ist ein Ordner"));
    if (target.exists() && !target.isFile())
        return Fail(reason, QStringLiteral("Das ist keine gewöhnliche Datei"));
    QSaveFile file(fileName);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return Fail(reason, SystemErrorText(errno));
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Fail(reason, SystemErrorText(errno));
    return true;
}
