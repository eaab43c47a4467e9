/*
 * Fills a parser with the German help text and options, and separately scans the raw arguments for
 * a help or version request, needing no parser for that.
 */
#include "app/LoaderArguments.h"

#include <QCommandLineParser>
#include <cstring>

void DescribeLoaderArguments(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("K7 Memory Loader: lädt SK7-Programme ins K7-Telefon."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The value name "ziel" makes the option take a value; without it, it would be a plain switch.
    parser.addOption(QCommandLineOption(
        QStringLiteral("server"),
        QStringLiteral("Das Telefon: der QBP-Server unter dieser Adresse, NAME auf diesem Rechner, unix:PFAD oder "
                       "ssh://[BENUTZER@]RECHNER[:PORT]/NAME (nur für diesen Lauf)."),
        QStringLiteral("ziel")));
    // Only feeds the help text; the parser does not enforce it.
    parser.addPositionalArgument(QStringLiteral("datei"),
                                 QStringLiteral("SK7-Programm, das geöffnet und ins K7-Telefon geladen wird."),
                                 QStringLiteral("[datei]"));
}

// Matches whole arguments after the program name, up to "--": in "-- -h" the "-h" is not a
// request.
bool AsksForInformation(int argc, const char* const argv[])
{
    // The names QCommandLineParser gives its help and version options.
    for (const char* name : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
        for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
            if (std::strcmp(argv[i], name) == 0)
                return true;
    return false;
}
