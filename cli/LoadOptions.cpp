#include "cli/LoadOptions.h"

#include "protocol/ServerAddress.h"

namespace {

constexpr int MaxRetries = 1000;
constexpr int MaxTimeoutMs = 3'600'000;
constexpr int MaxSettleMs = 60'000;

// A whole number from min to max, or nothing.
std::optional<int> Number(const QString& text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TLoadOptions> ParseLoadOptions(const QStringList& arguments, QString* error)
{
    TLoadOptions options;
    bool optionsEnded = false;
    bool settled = false;
    const auto fail = [&](const QString& reason) {
        *error = reason;
        return std::nullopt;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            if (!options.File.isEmpty())
                return fail(QStringLiteral("Nur eine Datei auf einmal: \"%1\" und \"%2\"").arg(options.File, argument));
            if (argument.isEmpty())
                return fail(QStringLiteral("Leerer Dateiname"));
            options.File = argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "--name value" mean the same.
        std::optional<QString> attached;
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); equals > 0 && argument.startsWith(QLatin1String("--"))) {
            attached = argument.mid(equals + 1);
            argument.truncate(equals);
        }
        const bool takesValue = argument == QLatin1String("--retries") || argument == QLatin1String("--server")
                             || argument == QLatin1String("--timeout") || argument == QLatin1String("--set")
                             || argument == QLatin1String("--settle");
        if (attached && !takesValue)
            return fail(QStringLiteral("Die Option %1 nimmt keinen Wert").arg(argument));
        // --set without a value shows the settings.
        const bool showSettings = argument == QLatin1String("--set") && !attached
                               && (i + 1 == arguments.size() || arguments.at(i + 1).startsWith(QLatin1String("--")));
        QString value;
        if (takesValue && !showSettings) {
            if (attached)
                value = *attached;
            else if (i + 1 < arguments.size())
                value = arguments.at(++i);
            else
                return fail(QStringLiteral("Die Option %1 braucht einen Wert").arg(argument));
        }
        if (argument == QLatin1String("--run")) {
            options.Run = true;
        } else if (argument == QLatin1String("--reset")) {
            options.Reset = true;
        } else if (argument == QLatin1String("--off")) {
            options.Off = true;
        } else if (argument == QLatin1String("--force")) {
            options.Force = true;
        } else if (argument == QLatin1String("--watch")) {
            options.Watch = true;
        } else if (argument == QLatin1String("--no-start")) {
            options.NoStart = true;
        } else if (argument == QLatin1String("--quiet") || argument == QLatin1String("-q")) {
            options.Quiet = true;
        } else if (argument == QLatin1String("--json")) {
            options.Json = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.Help = true;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            options.Version = true;
        } else if (argument == QLatin1String("--retries")) {
            const std::optional<int> retries = Number(value, 0, MaxRetries);
            if (!retries)
                return fail(QStringLiteral("--retries erwartet eine Zahl von 0 bis %1, nicht \"%2\"").arg(MaxRetries).arg(value));
            options.Retries = *retries;
        } else if (argument == QLatin1String("--timeout")) {
            const std::optional<int> timeout = Number(value, 1, MaxTimeoutMs);
            if (!timeout)
                return fail(QStringLiteral("--timeout erwartet Millisekunden von 1 bis %1, nicht \"%2\"").arg(MaxTimeoutMs).arg(value));
            options.TimeoutMs = *timeout;
        } else if (argument == QLatin1String("--settle")) {
            const std::optional<int> settle = Number(value, 0, MaxSettleMs);
            if (!settle)
                return fail(QStringLiteral("--settle erwartet Millisekunden von 0 bis %1, nicht \"%2\"").arg(MaxSettleMs).arg(value));
            options.SettleMs = *settle;
            settled = true;
        } else if (showSettings) {
            options.ShowSettings = true;
        } else if (argument == QLatin1String("--set")) {
            // The server checks the key and the value; here only the form.
            if (value.indexOf(QLatin1Char('=')) < 1 || value.contains(QLatin1Char(' ')))
                return fail(QStringLiteral("--set erwartet SCHLÜSSEL=WERT, nicht \"%1\"").arg(value));
            options.Settings << value;
        } else if (argument == QLatin1String("--server")) {
            if (value.isEmpty())
                return fail(QStringLiteral("--server braucht einen Namen"));
            QString reason;
            if (!ParseServerAddress(value, &reason))
                return fail(QStringLiteral("--server: %1").arg(reason));
            options.Server = value;
        } else {
            return fail(QStringLiteral("Unbekannte Option \"%1\"").arg(arguments.at(i)));
        }
    }
    if (options.Help || options.Version)
        return options;
    if ((options.Reset || options.Off) && (options.Reset + options.Off + options.Run > 1 || !options.File.isEmpty()))
        return fail(QStringLiteral("--reset und --off stehen allein, ohne Datei und ohne --run"));
    if (options.Watch && (options.File.isEmpty() || options.Reset || options.Off || !options.Settings.isEmpty() || options.ShowSettings))
        return fail(QStringLiteral("--watch braucht eine Datei und steht ohne --reset, --off und --set"));
    if (settled && !options.Watch)
        return fail(QStringLiteral("--settle gilt nur mit --watch"));
    if (options.File.isEmpty() && !options.Run && !options.Reset && !options.Off && options.Settings.isEmpty()
        && !options.ShowSettings)
        return fail(QStringLiteral("Keine Datei und keine Aktion angegeben"));
    return options;
}

QString LoadHelpText()
{
    return QStringLiteral(
        "Aufruf: k7load [Optionen] DATEI\n"
        "        k7load [Optionen] --watch DATEI\n"
        "        k7load [Optionen] --run | --reset | --off\n"
        "        k7load --set SCHLÜSSEL=WERT ...\n"
        "\n"
        "Lädt ein SK7-Programm über den QBP-Server ins RAM des K7-Telefons.\n"
        "Die Datei wird geprüft wie im K7 Memory Loader (höchstens 30719 Bytes,\n"
        "Kennung \"SK7PRG\" am Anfang), das Telefon muss sich als K7 mit SK7BOS\n"
        "(Gerätetyp \"455\") melden; dann geht das Programm in Blöcken zu 251 Bytes\n"
        "an die Adresse 0x0800, jeder erst nach der Bestätigung des vorigen.\n"
        "\n"
        "Aktionen:\n"
        "  DATEI            das SK7-Programm laden\n"
        "  --run            danach das Programm starten (ohne DATEI: nur starten)\n"
        "  --reset          nur das Telefon neu starten\n"
        "  --off            nur das Telefon abschalten (ohne auf Antwort zu warten)\n"
        "  --watch          DATEI jetzt laden, dann jede neue Fassung, sobald sie\n"
        "                   fertig geschrieben ist, bis Strg+C; mit --run jede\n"
        "                   starten. Eine Zeile je Ladevorgang; dieselben Bytes wie\n"
        "                   zuletzt ganz geladen werden nicht erneut gesendet, eine\n"
        "                   neue Fassung während einer Übertragung bricht diese ab\n"
        "\n"
        "Optionen:\n"
        "  --force          weitermachen, wo der Loader fragen würde: bei einer Datei,\n"
        "                   die eine Prüfung nicht besteht, und bei falschem Gerätetyp\n"
        "  --set SCHLÜSSEL=WERT\n"
        "                   das simulierte Telefon des QBP-Servers zuerst so\n"
        "                   einstellen, auch allein; mehrmals möglich: power=0|1\n"
        "                   schaltet es aus oder ein, refuse=K, drop=K und\n"
        "                   shortid=0|1 sind seine Fehler, type, baud, delay und\n"
        "                   timeout wie bei qbp-server; der Server behält sie\n"
        "                   unter seinem Namen wie das Telefon. --set ohne Wert\n"
        "                   nennt sie nur\n"
        "  --retries N      so oft eine unbeantwortete Kennung oder einen\n"
        "                   unbeantworteten Block erneut senden (Vorgabe 3)\n"
        "  --server ADRESSE der QBP-Server unter dieser Adresse (Vorgabe qbp-server):\n"
        "                   NAME auf diesem Rechner, unix:PFAD eines Sockets oder\n"
        "                   ssh://[BENUTZER@]RECHNER[:PORT]/NAME auf einem anderen\n"
        "                   Rechner (über ssh; QBP_SSH_COMMAND ersetzt den Befehl ssh,\n"
        "                   QBP_REMOTE_SERVER das Programm qbp-server dort)\n"
        "  --no-start       nur einen laufenden QBP-Server benutzen, keinen starten\n"
        "                   (mit --watch: auf ihn warten, wenn er nicht läuft)\n"
        "  --settle MS      mit --watch: eine Änderung erst nehmen, wenn Größe und\n"
        "                   Zeit der Datei so lange gleich geblieben sind\n"
        "                   (Vorgabe 200)\n"
        "  --timeout MS     höchstens so lange auf den QBP-Server warten: auf seinen\n"
        "                   Start, auf jedes Ergebnis und auf die Antwort oder die\n"
        "                   Zeitüberschreitung, die er zu jeder Anfrage meldet\n"
        "                   (Vorgabe 10000)\n"
        "  -q, --quiet      nur Fehler ausgeben\n"
        "  --json           ein Ergebnis als JSON-Objekt auf die Standardausgabe:\n"
        "                   file, bytes, blocks, retries, seconds, deviceType,\n"
        "                   outcome, exitCode, message; mit --watch eines je\n"
        "                   Ladevorgang (JSON Lines), outcome auch unchanged\n"
        "                   (dieselben Bytes) oder superseded (von einer neueren\n"
        "                   Fassung abgebrochen; exitCode null, denn nichts endet)\n"
        "  -h, --help       diese Hilfe\n"
        "  -v, --version    die Version von k7load\n"
        "\n"
        "Meldungen gehen auf die Standardfehlerausgabe, dort auch der Fortschritt,\n"
        "wenn sie ein Terminal ist. Strg+C bricht ab: der Kanal wird geschlossen,\n"
        "die ausstehende Antwort des Telefons verworfen.\n"
        "\n"
        "Rückgabewerte:\n"
        "  0    erledigt\n"
        "  1    falscher Aufruf, auch eine Einstellung, die der Server ablehnt\n"
        "  2    Datei abgelehnt (nicht lesbar, zu groß, ohne Kennung, leer); mit\n"
        "       --watch: der Ordner der Datei ist entfernt worden\n"
        "  3    falsches Gerät (Gerätetyp nicht \"455\")\n"
        "  4    vom Telefon abgelehnt (NAK)\n"
        "  5    keine Antwort des Telefons, auch nach den Wiederholungen (ist es\n"
        "       ausgeschaltet, sagt die Meldung es)\n"
        "  6    QBP-Server nicht erreichbar (auch: Anmeldung über ssh gescheitert),\n"
        "       oder Kanal 0 belegt (outcome channel-taken; die Meldung nennt, wer\n"
        "       ihn hält)\n"
        "  130  mit Strg+C abgebrochen\n"
        "  143  mit SIGTERM beendet (kill, Zeitgrenze), wie mit Strg+C\n"
        "  129  mit SIGHUP beendet (Terminal geschlossen), wie mit Strg+C\n");
}
