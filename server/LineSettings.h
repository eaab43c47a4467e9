#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

// How the server's line and the simulated telephone behind it behave. The
// same keys are taken on the command line, by the service call Configure and
// shown in the connection dialog.
struct TLineSettings {
    QByteArray DeviceType = "455";   // the three characters of the serial number
    int Baud = 0;                    // line speed; 0 gives no line time at all
    int ReplyDelayMs = 0;            // the telephone's time before it answers
    int ReplyTimeoutMs = 1000;       // how long the server waits for an answer
    int RefuseBlock = 0;             // upload block k (from 1) is refused; 0 none
    int DropReplyToBlock = 0;        // upload block k goes unanswered; 0 none
    bool ShortIdentification = false; // the identification reply is cut to 3 bytes
    bool operator==(const TLineSettings&) const = default;
};

// A setting of the line by its key (protocol/LineKeys.h; power is the
// telephone's, not the line's). Gives false, changing nothing, for an unknown
// key or a value that does not fit.
bool ApplyLineSetting(TLineSettings& settings, const QString& key, const QString& value);

// One "key=value" line for each setting.
QString DescribeLineSettings(const TLineSettings& settings);

// The time a line of that speed takes for the bytes: each byte with its
// start and stop bit is ten bits long.
std::chrono::nanoseconds LineTime(int baud, qsizetype bytes);
