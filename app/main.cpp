#include "app/K7MemLoad.h"
#include "app/LoaderArguments.h"
#include "ui/QtGerman.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <stdexcept>

namespace {

struct TArguments {
    QString Server;      // the server's address, when given
    QStringList Program; // the program's name, then its file arguments after "--"
};

// Help, version and a command line the parser refuses end the program here.
TArguments ProcessArguments(QCoreApplication& app)
{
    QCoreApplication::setApplicationName(QStringLiteral("K7MemLoader"));
    QCoreApplication::setApplicationVersion(QStringLiteral(K7_VERSION));
    QCommandLineParser parser;
    DescribeLoaderArguments(parser);
    parser.process(app);
    return {parser.value(QStringLiteral("server")),
            QStringList{app.arguments().value(0), QStringLiteral("--")} + parser.positionalArguments()};
}

} // namespace

int main(int argc, char* argv[])
{
    if (AsksForInformation(argc, argv)) {
        QCoreApplication app(argc, argv);
        LoadQtGermanTexts(app);
        ProcessArguments(app);
        return 0;
    }
    QApplication app(argc, argv);
    LoadQtGermanTexts(app);
    const TArguments arguments = ProcessArguments(app);
    TK7MemLoaderFm window;
    if (!arguments.Server.isEmpty()) {
        try {
            window.ChooseServer(arguments.Server, false);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "K7MemLoader: --server: %s\n", failure.what());
            return 1;
        }
    }
    window.show();
    // The desktop entry hands over a program file to open.
    window.OpenFileArgument(arguments.Program);
    return app.exec();
}
