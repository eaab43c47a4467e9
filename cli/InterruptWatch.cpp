/*
 * Catches Ctrl+C from the system and passes it to the event loop. Under Unix the handler writes a
 * byte to a pipe, and a notifier on its other end emits the signal; under Windows the console
 * handler queues the emission. The handlers get no object from the system, so they reach the pipe
 * or the watch through globals.
 */
#include "cli/InterruptWatch.h"

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <QMetaObject>
#include <windows.h>
#endif

#ifdef Q_OS_UNIX

namespace {

// The signal handler may only write to a pipe; the event loop reads it.
int WakePipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(WakePipe[1], &byte, 1);
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &usual, nullptr);
}

} // namespace

TInterruptWatch::TInterruptWatch(QObject* parent)
    : QObject(parent)
{
    // Without a pipe no handler is installed, and Ctrl+C keeps its usual effect.
    if (::pipe(WakePipe) != 0)
        return;
    for (const int fd : WakePipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    Notifier = new QSocketNotifier(WakePipe[0], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Empties the pipe, or the notifier would fire again; the non-blocking read ends the loop.
        while (::read(WakePipe[0], &byte, 1) > 0) {
        }
        emit Interrupted();
    });
    struct sigaction handler {};
    handler.sa_handler = OnSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &handler, nullptr);
}

TInterruptWatch::~TInterruptWatch()
{
    // The handler goes before the pipe, so that no signal writes to a closed descriptor.
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &usual, nullptr);
    // Deleted here because QObject would delete its child only after the descriptors are closed.
    delete Notifier;
    for (int& fd : WakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

#elif defined(Q_OS_WIN)

namespace {

TInterruptWatch* Watch = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // Runs on a thread of its own: the signal crosses to the watch's thread
    // queued. A second Ctrl+C goes to the usual handler.
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    if (Watch)
        QMetaObject::invokeMethod(Watch, &TInterruptWatch::Interrupted, Qt::QueuedConnection);
    // TRUE stops Windows from passing the event on to the default handler, which ends the process.
    return TRUE;
}

} // namespace

TInterruptWatch::TInterruptWatch(QObject* parent)
    : QObject(parent)
{
    Watch = this;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TInterruptWatch::~TInterruptWatch()
{
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    Watch = nullptr;
}

#endif
