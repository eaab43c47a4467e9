#pragma once

// Where a QBP server is reached, written the same way for every program:
//   NAME                              the server of that name on this machine,
//                                     started when none runs
//   unix:PATH                         the socket at PATH (one forwarded with
//                                     ssh -L, say), never started
//   ssh://[USER@]HOST[:PORT]/NAME     the server NAME on HOST, through the
//                                     system's ssh and "qbp-server --bridge NAME"
// Examples: "K7-3" names a local server; "ssh://ci@bench:2222/K7-3" the
// server K7-3 on the machine bench, logged in as ci on port 2222;
// "ssh://[::1]/K7-3" a bracketed IPv6 host.

#include <QString>
#include <QStringList>
#include <optional>

struct TServerAddress {
    enum TKind { Local, SocketPath, Ssh };
    TKind Kind = Local;
    QString Name; // Local and Ssh: the server's name
    QString Path; // SocketPath
    QString User; // Ssh: empty for ssh's own choice
    QString Host; // Ssh, without brackets
    int Port = 0; // Ssh: 0 for ssh's own choice

    // The address written out again, as the window shows it.
    QString Text() const;
    bool operator==(const TServerAddress&) const = default;
};

// How "qbp-server --bridge NAME" ends when the key's forced command refuses
// what the client asked for (another telephone, a name of the client's
// own): EX_NOPERM of sysexits.h, so that the client can say so. Its other
// failures end with 3.
constexpr int BridgeRefusedExitCode = 77;

// Empty, with the reason in German, for text that is no address. Host, user
// and an ssh server's name never start with "-" (ssh would take them for
// options), and the name keeps to letters, digits and "-._~" because the far
// side's shell reads it.
std::optional<TServerAddress> ParseServerAddress(const QString& text, QString* error);

// A command line split into words as a POSIX shell splits it, without
// running one: blanks separate words; '…' keeps everything literally; "…"
// keeps everything but \" \\ \$ \` literally; a backslash outside quotes
// keeps the next character. Empty, with the reason, for an open quote.
std::optional<QStringList> SplitShellWords(const QString& text, QString* error);
