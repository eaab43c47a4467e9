#pragma once

#include <QByteArrayList>

// The command line as the application object is to see it: "--name NAME" (or
// "-name NAME") joined into "--name=NAME". On X11, Qt takes "-name" and
// "--name" with the next argument for the window-class name and removes both,
// so the server would listen under the default name instead.
QByteArrayList JoinNameOption(int argc, const char* const argv[]);
