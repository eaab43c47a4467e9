/*
 * Maps errno values to fixed German texts, so that messages do not depend on the system's own
 * language.
 */
#include "rules/SystemError.h"

#include <cerrno>

QString SystemErrorText(int errorNumber)
{
    // Two labels of equal value do not compile, so a code added here must differ from the others
    // on each platform built for.
    switch (errorNumber) {
    // WriteRegularFile clears errno before it opens and before it writes, so a failure that sets
    // none arrives here as 0.
    case 0: return QStringLiteral("Ursache unbekannt");
    case ENOENT: return QStringLiteral("Datei oder Ordner nicht gefunden");
    case EACCES: return QStringLiteral("Keine Berechtigung");
    case EPERM: return QStringLiteral("Vorgang nicht erlaubt");
    case EROFS: return QStringLiteral("Das Dateisystem ist schreibgeschützt");
    case ENOSPC: return QStringLiteral("Auf dem Datenträger ist kein Platz mehr");
#ifdef EDQUOT
    // Not every platform defines this code, hence the guard.
    case EDQUOT: return QStringLiteral("Das Speicherkontingent ist erschöpft");
#endif
    case EISDIR: return QStringLiteral("Das ist ein Ordner");
    case ENOTDIR: return QStringLiteral("Ein Teil des Pfades ist kein Ordner");
    case ENAMETOOLONG: return QStringLiteral("Der Name ist zu lang");
    case ELOOP: return QStringLiteral("Zu viele symbolische Verknüpfungen");
    case EEXIST: return QStringLiteral("Die Datei gibt es schon");
    case EBUSY: return QStringLiteral("Das Gerät oder die Datei ist belegt");
    case ETXTBSY: return QStringLiteral("Die Datei wird gerade ausgeführt");
    // The limit of the process and that of the whole system share one text.
    case EMFILE:
    case ENFILE: return QStringLiteral("Zu viele offene Dateien");
    case EIO: return QStringLiteral("Ein- oder Ausgabefehler");
    case EFBIG: return QStringLiteral("Die Datei wird zu groß");
    case EXDEV: return QStringLiteral("Verschieben zwischen Dateisystemen nicht möglich");
    case ENXIO: return QStringLiteral("Kein solches Gerät");
    case EADDRINUSE: return QStringLiteral("Die Adresse wird schon verwendet");
    case EINVAL: return QStringLiteral("Ungültiges Argument");
    case ENOMEM: return QStringLiteral("Nicht genug Speicher");
    }
    // Reached by numbers without a case; the number is kept so that the cause can still be looked
    // up.
    return QStringLiteral("Systemfehler %1").arg(errorNumber);
}
