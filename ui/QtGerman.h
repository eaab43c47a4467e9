#pragma once

class QCoreApplication;

// Qt's own texts (the file dialog, the edit fields' context menus, standard
// buttons) in German like the rest of the program, from Qt's translations
// folder. False when Qt's German translation is not installed there; the
// program then goes on with Qt's English texts.
bool LoadQtGermanTexts(QCoreApplication& app);
