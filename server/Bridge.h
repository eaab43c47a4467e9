#pragma once

#include <QString>
#include <optional>

// qbp-server --bridge NAME [--as PERSON]: standard input and output joined
// to the local server NAME (started when none runs, as the loader starts
// one), so that a client on another machine speaks to it through ssh. The
// server first hears the person the client is (--as, given by the forced
// command of the ssh key; else the login names it). Ends when either side
// ends; returns the exit code.
int RunBridge(const QString& serverName, const QString& serverProgram, const std::optional<QString>& person);

// Under an authorized_keys forced command, sshd puts what the client asked
// for in SSH_ORIGINAL_COMMAND. The bridge to serverName serves only a
// request for that same bridge (or none); anything else is refused with a
// German reason that names the telephone the key allows.
// A request that names a person (--as) is refused too: the key names it.
std::optional<QString> ForcedCommandRefusal(const QString& serverName, const std::optional<QString>& originalCommand);

// --as PERSON is taken only from a forced command: under ssh (underSsh)
// without one (forcedCommand: SSH_ORIGINAL_COMMAND is set), the command is
// the client's, which cannot name itself. A name that does not fit
// PersonNameFault is refused as well.
std::optional<QString> PersonRefusal(const std::optional<QString>& person, bool underSsh, bool forcedCommand);
