#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Ctrl+C into the signal Interrupted, delivered through the event loop
// so that the program can end its work in order. After the first Ctrl+C the
// usual handling is back: a second one ends the program at once. One watch
// at a time.
class TInterruptWatch : public QObject {
    Q_OBJECT
public:
    explicit TInterruptWatch(QObject* parent = nullptr);
    ~TInterruptWatch() override;

signals:
    void Interrupted();

private:
#ifdef Q_OS_UNIX
    QSocketNotifier* Notifier = nullptr;
#endif
};
