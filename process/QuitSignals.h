#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Signals that ask a program to end (SIGINT from Ctrl+C, SIGTERM, SIGHUP),
// turned into a Qt signal of the event loop, so that the program ends its
// work in order. The handler does next to nothing: it writes the signal's
// number into a socket pair, which the event loop reads. It stays in place
// until the watch goes: the same signal may come twice within a millisecond
// (Ctrl+C and `timeout -s INT` signal the whole process group), and the
// second must not kill the program while it ends its work after the first.
// Once one has come, the watch's end leaves them ignored, not killing, as the
// program is on its way out.
// On Windows, SIGINT stands for the console's Ctrl+C and Ctrl+Break; nothing
// else is caught there. One watch at a time.
class TQuitSignals : public QObject {
    Q_OBJECT
public:
    explicit TQuitSignals(const QList<int>& signalNumbers, QObject* parent = nullptr);
    ~TQuitSignals() override;

signals:
    void Received(int signalNumber);

private:
    void Read();
    QList<int> Numbers;
    QSocketNotifier* Notifier = nullptr;
};
