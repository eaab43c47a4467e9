#include "app/K7MemLoad.h"
#include "app/QtGerman.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    LoadQtGermanTexts(app);
    TK7MemLoaderFm window;
    window.show();
    // The desktop entry hands over a program file to open.
    window.OpenFileArgument(app.arguments());
    return app.exec();
}
