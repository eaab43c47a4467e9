#pragma once

#include <QtGlobal>
#include <cstdint>

// What one look at a watched path found. Two looks that are equal saw the
// same file, as far as its size and times tell.
struct TFileLook {
    enum TKind : std::uint8_t {
        Missing, // nothing at the path
        File,    // a plain file
        Folder,  // a folder where the file was
        Other,   // a pipe, a device, a socket
    };
    TKind Kind = Missing;
    qint64 Size = 0;
    qint64 ModifiedMs = 0; // the time of its last write, ms since the epoch
    qint64 ChangedMs = 0;  // the time its entry last changed (renamed over, permissions)
    bool Readable = false; // a file that this program may open

    friend bool operator==(const TFileLook&, const TFileLook&) = default;
};

// What a watch does after a look.
struct TSettleStep {
    enum TAction : std::uint8_t {
        Rest, // nothing new since the change taken last: no timer, no event
        Wait, // changed, still settling: look again in WaitMs
        Take, // changed and settled: report it once
    };
    TAction Action = Rest;
    int WaitMs = 0;

    friend bool operator==(const TSettleStep&, const TSettleStep&) = default;
};

// A change is taken once what is at the path has looked the same for the
// settle time: a compiler that writes its output in pieces, an editor that
// renames a new file over the old one, a file deleted and made again each
// give one change, taken when they are done.
//   taken:    the look of the change taken last (or when the watch began)
//   seen:     the look now
//   seenForMs: how long the path has looked as seen does
// Examples with settleMs 200, seen differing from taken: seenForMs 0 gives
// Wait 200, 150 gives Wait 50, 200 gives Take; seen equal to taken gives Rest,
// whatever the times.
TSettleStep NextSettleStep(const TFileLook& taken, const TFileLook& seen, qint64 seenForMs, int settleMs);
