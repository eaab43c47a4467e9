#pragma once

#include <QString>

// qbp-server --list: this user's telephones on this machine, one line each:
// the server's name, whether it runs or only its telephone is kept, whether
// a program was started on it, and who holds which channel since when.
QString ListTelephones();
