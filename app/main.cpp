#include "app/K7MemLoad.h"
#include "ui/QtGerman.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // Answered before anything of the window starts, so it works without a display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("K7MemLoader %s\n", K7_VERSION);
            return 0;
        }
    QApplication app(argc, argv);
    LoadQtGermanTexts(app);
    TK7MemLoaderFm window;
    window.show();
    // The desktop entry hands over a program file to open.
    window.OpenFileArgument(app.arguments());
    return app.exec();
}
