#pragma once

// What the telephone's dialog shows and changes, wherever the telephone is:
// qbp-server's own telephone in its dialog, one on another machine through
// the protocol in the loader's.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class TTelephoneSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The settings and the state as LineState's "key=value" lines; nothing,
    // with the reason, when they cannot be had.
    virtual std::optional<QString> State(QString* error) = 0;
    // Applies "key=value" pairs, all of them or none.
    virtual bool Configure(const QString& pairs, QString* error) = 0;
    // The 32 KiB of RAM, address 0 first.
    virtual std::optional<QByteArray> Ram(QString* error) = 0;
    // As it comes from the factory.
    virtual bool Reset(QString* error) = 0;
    // The transcript's lines after the first `seen` of all the line carried,
    // oldest first, and the count of all; `seen` moves on to the last line
    // given. A call may give fewer than there are.
    virtual QStringList TranscriptLines(std::uint64_t& seen, std::uint64_t* all, QString* error) = 0;
    // What the dialog's title names.
    virtual QString Title() const = 0;
    // True where the dialog must ask from time to time: changes are not told.
    virtual bool Polled() const = 0;
    // Only the server's own dialog ends the server.
    virtual bool CanQuit() const { return false; }

signals:
    // The transcript has a new line (where that is told).
    void TranscriptGrew();
};
