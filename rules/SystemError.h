#pragma once

#include <QString>

// What the operating system's error number means, in German, for the
// messages of every program here; for a number without a text of its own,
// "Systemfehler N", for 0 "Ursache unbekannt".
QString SystemErrorText(int errorNumber);
