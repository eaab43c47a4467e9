// qbp-server: the QBP server with the simulated K7 telephone as its line.

#include "process/QuitSignals.h"
#include "protocol/LineKeys.h"
#include "server/Bridge.h"
#include "server/ServerList.h"
#include "server/K7Telephone.h"
#include "server/QbpServer.h"
#include "server/ServerArguments.h"
#include "server/TelephoneStore.h"
#include "server/Transcript.h"
#include "ui/QtGerman.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// How long the end waits for the transcript's file to take the last lines.
constexpr int TranscriptFlushMs = 2000;

} // namespace

int main(int argc, char* argv[])
{
#ifdef Q_OS_LINUX
    // Without a display the server still serves; only its dialog stays unseen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A session without a runtime folder: our private folder serves as one.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        try {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QFileInfo(QbpSocketName(QStringLiteral("x"))).absolutePath()));
        } catch (const std::exception&) {
            // Qt then picks a folder of its own and says so.
        }
    }
#endif
    // The plain Unix event dispatcher answers a little faster than GLib's.
    qputenv("QT_NO_GLIB", "1");
    QByteArrayList arguments = JoinNameOption(argc, argv);
    std::vector<char*> qtArgv;
    for (QByteArray& argument : arguments)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(arguments.size());
    QApplication app(qtArgc, qtArgv.data());
    QApplication::setApplicationName(QStringLiteral("qbp-server"));
    QApplication::setApplicationVersion(QStringLiteral(K7_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    // The help's frame and the transcript's file dialog too.
    LoadQtGermanTexts(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("QBP-Server mit simuliertem K7-Telefon"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Name oder Pfad des Sockets."),
                                        QStringLiteral("name"), QbpDefaultServerName);
    const QCommandLineOption autoExitOption(
        QStringLiteral("auto-exit"), QStringLiteral("Endet kurz nachdem der letzte Client gegangen ist."));
    const QCommandLineOption transcriptOption(
        QStringLiteral("transcript"), QStringLiteral("Hängt jeden Austausch auf der Leitung als Zeile an die Datei an."),
        QStringLiteral("datei"));
    const QCommandLineOption freshOption(
        QStringLiteral("fresh"),
        QStringLiteral("Das Telefon beginnt frisch, statt seinen gespeicherten Zustand zu übernehmen."));
    const QCommandLineOption bridgeOption(
        QStringLiteral("bridge"),
        QStringLiteral("Verbindet Standardein- und -ausgabe mit dem QBP-Server dieses Namens (startet ihn, wenn "
                       "keiner läuft): der Weg für ssh."),
        QStringLiteral("name"));
    const QCommandLineOption listOption(
        QStringLiteral("list"),
        QStringLiteral("Nennt die Telefone dieses Benutzers auf diesem Rechner: Server läuft oder Telefon "
                       "gespeichert, Programm gestartet, wer welchen Kanal seit wann hält."));
    parser.addOption(nameOption);
    parser.addOption(bridgeOption);
    parser.addOption(listOption);
    parser.addOption(autoExitOption);
    parser.addOption(transcriptOption);
    parser.addOption(freshOption);
    const QCommandLineOption asOption(
        QStringLiteral("as"),
        QStringLiteral("Mit --bridge: der Mensch hinter dem Schlüssel, wie ihn der erzwungene Befehl in "
                       "authorized_keys nennt; so nennt der Server den Halter eines Kanals."),
        QStringLiteral("name"));
    parser.addOption(asOption);
    // The telephone's settings, by the keys of the service call Configure.
    for (const TLineKey& key : QbpLineKeys())
        parser.addOption(QCommandLineOption(QLatin1String(key.Key), QString::fromUtf8(key.Help), QStringLiteral("wert")));
    parser.process(app);
    if (parser.isSet(listOption)) {
        QString unseen;
        std::fputs(ListTelephones(&unseen).toLocal8Bit().constData(), stdout);
        if (unseen.isEmpty())
            return 0;
        std::fprintf(stderr, "qbp-server: %s\n", unseen.toLocal8Bit().constData());
        return 1;
    }
    if (parser.isSet(bridgeOption))
        return RunBridge(parser.value(bridgeOption), QCoreApplication::applicationFilePath(),
                         parser.isSet(asOption) ? std::optional(parser.value(asOption)) : std::nullopt);
    if (parser.isSet(asOption)) {
        std::fputs("qbp-server: --as gilt nur mit --bridge\n", stderr);
        return 2;
    }

    // Checked now, applied over the kept state once it is read (below).
    TLineSettings given;
    for (const TLineKey& key : QbpLineKeys()) {
        const QString name = QLatin1String(key.Key);
        if (!parser.isSet(name))
            continue;
        const QString value = parser.value(name);
        if (!LineValueFits(key, value) || (name != QLatin1String("power") && !ApplyLineSetting(given, name, value))) {
            std::fprintf(stderr, "qbp-server: ungültiger Wert für --%s: %s\n", key.Key, qPrintable(value));
            return 2;
        }
    }
    const QString power = QStringLiteral("power");
    TK7Telephone telephone;

    QString error;
    TTranscript transcript;
    if (parser.isSet(transcriptOption) && !transcript.OpenFile(parser.value(transcriptOption), &error)) {
        std::fprintf(stderr, "qbp-server: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    TQbpServer server(telephone, parser.isSet(autoExitOption));
    server.SetTranscript(&transcript);
    TQuitSignals quitSignals({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&quitSignals, &TQuitSignals::Received, &server, &TQbpServer::Quit);
    if (!server.Listen(parser.value(nameOption), &error)) {
        std::fprintf(stderr, "qbp-server: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // Only the server that serves the name reads its telephone. The store
    // ends before the server, so its last state is written while the
    // socket is still in place.
    TTelephoneStore store(telephone, TelephoneStatePath(parser.value(nameOption)));
    if (parser.isSet(freshOption))
        store.StartFresh();
    else
        store.Load();
    TLineSettings settings = telephone.Settings;
    for (const TLineKey& key : QbpLineKeys())
        if (const QString name = QLatin1String(key.Key); name != power && parser.isSet(name))
            ApplyLineSetting(settings, name, parser.value(name));
    telephone.SetSettings(settings);
    if (parser.isSet(power))
        telephone.SetPower(parser.value(power).toInt() == 1);
    server.SetTelephoneStore(&store);
    const int exitCode = app.exec();
    transcript.Flush(TranscriptFlushMs);
    if (transcript.DroppedLines() > 0)
        std::fprintf(stderr, "qbp-server: %llu Zeilen der Mitschrift nicht in die Datei geschrieben\n",
                     static_cast<unsigned long long>(transcript.DroppedLines()));
    return exitCode;
}
