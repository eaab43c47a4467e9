#include "app/K7MemLoad.h"
#include "app/LoaderArguments.h"
#include "ui/QtGerman.h"

#include <QApplication>
#include <QCommandLineParser>

namespace {

// Help, version and a command line the parser refuses end the program here.
void ProcessArguments(QCoreApplication& app)
{
    QCoreApplication::setApplicationName(QStringLiteral("K7MemLoader"));
    QCoreApplication::setApplicationVersion(QStringLiteral(K7_VERSION));
    QCommandLineParser parser;
    DescribeLoaderArguments(parser);
    parser.process(app);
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
    ProcessArguments(app);
    TK7MemLoaderFm window;
    window.show();
    // The desktop entry hands over a program file to open.
    window.OpenFileArgument(app.arguments());
    return app.exec();
}
