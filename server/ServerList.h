#pragma once

#include <QString>

// qbp-server --list: this user's telephones on this machine, one line each:
// the server's name, whether it runs or only its telephone is kept, whether
// a program was started on it, and who holds which channel since when (as
// OpenChannel's refusal names them). What could not be looked at (the
// socket folder, say) is told in *unseen, in German; empty when nothing.
QString ListTelephones(QString* unseen);
