// k7load: uploads a program into the K7 telephone, starts it, resets the
// telephone or switches it off, from the command line, with exit codes; or
// watches a program file and loads each new build of it.

#include "cli/K7Load.h"
#include "cli/LoadOptions.h"
#include "cli/ProgressLine.h"
#include "cli/Watch.h"
#include "process/QuitSignals.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// Standard error, where a progress line is redrawn in place until the next
// message ends it.
class TErrorOutput {
public:
    void Say(const QString& text)
    {
        EndProgress();
        std::fprintf(stderr, "k7load: %s\n", text.toLocal8Bit().constData());
        LastSaid = text;
    }

    // The run's last message, unless it was said just before.
    void SayOnce(const QString& text)
    {
        if (text != LastSaid)
            Say(text);
    }

    void Progress(const QString& line)
    {
        std::fprintf(stderr, "\r%s", line.toLocal8Bit().constData());
        std::fflush(stderr);
        ProgressShown = true;
    }

    void EndProgress()
    {
        if (ProgressShown)
            std::fputc('\n', stderr);
        ProgressShown = false;
    }

private:
    bool ProgressShown = false;
    QString LastSaid;
};

void PrintJson(const QJsonObject& object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The progress of an upload on a terminal's standard error.
void ShowProgress(TK7Load& load, const TLoadOptions& options, TErrorOutput& output)
{
    if (options.Quiet || !isatty(fileno(stderr)))
        return;
    QObject::connect(&load, &TK7Load::Progress, &load,
                     [&output, locale = QLocale::system()](qint64 done, qint64 total, double seconds) {
                         output.Progress(FormatProgressLine(done, total, seconds, locale));
                     });
}

// k7load --watch: a line for each build, and its JSON object.
int Watch(const TLoadOptions& options, TErrorOutput& output)
{
    TK7Watch watch(options);
    ShowProgress(watch, options, output);
    QObject::connect(&watch, &TK7Watch::Said, &watch, [&](const QString& text) {
        if (!options.Quiet)
            output.Say(text);
    });
    QObject::connect(&watch, &TK7Watch::BuildEnded, &watch,
                     [&](const QString& line, bool failed, const QJsonObject& json) {
                         if (!options.Quiet || failed)
                             output.Say(line);
                         if (options.Json)
                             PrintJson(json);
                     });
    TQuitSignals interrupts({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&interrupts, &TQuitSignals::Received, &watch, &TK7Watch::Quit);
    const int exitCode = watch.Watch();
    output.EndProgress();
    return exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("k7load"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    TErrorOutput output;

    QString usageError;
    const std::optional<TLoadOptions> options = ParseLoadOptions(arguments, &usageError);
    if (!options) {
        output.Say(usageError + QStringLiteral("\nAufruf: k7load [Optionen] DATEI, alles zeigt k7load --help"));
        // A script that asked for JSON gets its object also for a wrong call.
        if (arguments.contains(QStringLiteral("--json"))) {
            TLoadResult result;
            result.Outcome = TLoadOutcome::Usage;
            result.Message = usageError;
            PrintJson(result.ToJson());
        }
        return OutcomeExitCode(TLoadOutcome::Usage);
    }
    if (options->Help) {
        std::fputs(LoadHelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options->Version) {
        std::printf("k7load %s\n", K7_VERSION);
        return 0;
    }

    if (options->Watch)
        return Watch(*options, output);

    TK7Load load(*options);
    ShowProgress(load, *options, output);
    QObject::connect(&load, &TK7Load::Note, &load, [&](const QString& text) {
        if (!options->Quiet)
            output.Say(text);
    });
    // A terminal's Ctrl+C, kill, a CI's time-out and a closed terminal end the run alike.
    TQuitSignals interrupts({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&interrupts, &TQuitSignals::Received, &load, &TK7Load::Interrupt);

    const TLoadOutcome outcome = load.Run();
    output.EndProgress();
    if (outcome != TLoadOutcome::Done)
        output.SayOnce(load.Result().Message);
    if (options->Json)
        PrintJson(load.Result().ToJson());
    return load.Result().ExitCode();
}
