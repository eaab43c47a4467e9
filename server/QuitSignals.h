#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP, turned into a Qt signal of the event loop, so
// that a server ended by one of them ends as its dialog's "Server beenden"
// does. A signal handler may do next to nothing: it writes the signal's
// number into a socket pair, which the event loop reads. Elsewhere than on
// Unix nothing is caught.
class TQuitSignals : public QObject {
    Q_OBJECT
public:
    explicit TQuitSignals(QObject* parent = nullptr);
    ~TQuitSignals() override;

signals:
    void Received(int signalNumber);

private:
    void Read();
    QSocketNotifier* Notifier = nullptr;
};
