/*
 * Carries quit signals out of the signal handler into the Qt event loop through a process-wide
 * socket pair. The constructor sets up the pair and its notifier before installing the handlers,
 * so the handler finds an open descriptor; the notifier then calls Read, which emits Received.
 */
#include "server/QuitSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

// [0] written by the handler, [1] read by the event loop. One set of
// handlers serves the process.
int SignalPipe[2] = {-1, -1};
constexpr int QuitSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnQuitSignal(int signalNumber)
{
    // The interrupted code may be about to look at errno, which write can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &number, 1);
    errno = saved;
}

} // namespace
#endif

TQuitSignals::TQuitSignals(QObject* parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return;
    // Non-blocking ends matter twice: a full buffer cannot stall the handler, and Read's loop ends
    // once the pair is drained.
    for (const int end : SignalPipe) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    Notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TQuitSignals::Read);
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : QuitSignalNumbers)
        ::sigaction(number, &action, nullptr);
#endif
}

TQuitSignals::~TQuitSignals()
{
#ifdef Q_OS_UNIX
    if (!Notifier)
        return;
    // Default handling returns before the descriptors close, so OnQuitSignal cannot write to a
    // closed one.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : QuitSignalNumbers)
        ::sigaction(number, &action, nullptr);
    delete Notifier;
    for (int& end : SignalPipe) {
        ::close(end);
        end = -1;
    }
#endif
}

void TQuitSignals::Read()
{
#ifdef Q_OS_UNIX
    unsigned char number = 0;
    while (::read(SignalPipe[1], &number, 1) == 1)
        emit Received(number);
#endif
}
