#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What k7load was asked to do, from its command line.
struct TLoadOptions {
    QString File;        // the program file to upload; empty for none
    bool Run = false;    // start the program afterwards
    bool Reset = false;  // only reset the telephone
    bool Off = false;    // only switch the telephone off
    bool Force = false;  // go on past a failed file check or a wrong device type
    QStringList Settings; // "key=value" for the server's simulated telephone, applied first
    bool ShowSettings = false; // --set without a value: the settings said
    int Retries = 3;     // re-sendings of a request that got no answer
    QString Server;      // empty: the default server name
    bool NoStart = false; // use a running server only
    int TimeoutMs = 10000; // the longest wait for anything the server owes
    bool Watch = false;  // load the file now and each new build of it, until ended
    int SettleMs = 200;  // --watch: how long a change must rest before it is taken
    bool Quiet = false;
    bool Json = false;
    bool Help = false;
    bool Version = false;
};

// Reads the arguments (without the program name). Empty, with the reason in
// German in *error, when they do not make a valid call.
std::optional<TLoadOptions> ParseLoadOptions(const QStringList& arguments, QString* error);

// The text of --help: every option and every exit code.
QString LoadHelpText();
