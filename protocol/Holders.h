#pragma once

// Who holds a telephone's channel, as the server's LineState gives it, a
// refused OpenChannel says it and qbp-server --list shows it.
//
// The name is the server's own: the one the forced command of the ssh key
// gives (qbp-server --bridge K7-3 --as anna), else the account the client
// runs as. User, machine and program are what the client says of itself
// (Introduce): nothing vouches for them, and the texts say so.
//
// LineState's lines for channel 0, held by anna since 10:42:05, whose
// client says it is k7load of bob on laptop:
//   holder0=anna 2026-12-17T10:42:05
//   reported0.user=bob
//   reported0.host=laptop
//   reported0.program=k7load

#include <QDateTime>
#include <QString>
#include <map>
#include <vector>

struct TQbpHolder {
    int Channel = 0;
    QString Name;
    QDateTime Since;
    QString User;    // reported
    QString Host;    // reported
    QString Program; // reported
};

// The LineState lines of one holder.
QString HolderLines(const TQbpHolder& holder);
// The holders in LineState's values, by channel.
std::vector<TQbpHolder> ReadHolders(const std::map<QString, QString>& values);

// "anna seit 10:42 (laut Client: Rechner laptop, Programm k7load)": all the
// client reported marked as its word, its user only where it is not the
// name: "anna seit 10:42 (laut Client: Benutzer bob, Rechner laptop, Programm k7load)".
QString HolderText(const TQbpHolder& holder);
// The same without the time: "anna (laut Client: Rechner laptop, Programm k7load)".
QString WhoText(const TQbpHolder& holder);
// OpenChannel's refusal: "Der QBP-Kanal 0 ist belegt: anna seit 10:42 (laut Client: Rechner laptop, Programm k7load)."
QString ChannelTakenText(const TQbpHolder& holder);

// A value that a client reports, as the server keeps it: line breaks, other
// control characters and format characters (a right-to-left override would
// turn the text around it) taken out, blanks at the ends too, at most
// ReportedLength characters.
constexpr int ReportedLength = 64;
QString ReportedValue(const QString& text);

// Whether a name may stand for a person (--as NAME, a login): 1 to 64
// characters, letters, digits and "-._@+~", so that it reads the same in
// every place it is shown. Empty when it may, else why not, in German.
QString PersonNameFault(const QString& name);
