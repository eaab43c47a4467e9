/*
 * Hands Qt's German catalogue to the running application.
 */
#include "ui/QtGerman.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool LoadQtGermanTexts(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Its parent app would otherwise keep the empty translator until the program ends.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
