#pragma once

#include <QString>
#include <optional>

// qbp-server --bridge NAME: standard input and output joined to the local
// server NAME (started when none runs, as the loader starts one), so that
// a client on another machine speaks to it through ssh. Ends when either
// side ends; returns the exit code.
int RunBridge(const QString& serverName, const QString& serverProgram);

// Under an authorized_keys forced command, sshd puts what the client asked
// for in SSH_ORIGINAL_COMMAND. The bridge to serverName serves only a
// request for that same bridge (or none); anything else is refused with a
// German reason that names the telephone the key allows.
std::optional<QString> ForcedCommandRefusal(const QString& serverName, const std::optional<QString>& originalCommand);
