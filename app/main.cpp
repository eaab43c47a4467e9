#include "app/K7MemLoad.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TK7MemLoaderFm window;
    window.show();
    return app.exec();
}
