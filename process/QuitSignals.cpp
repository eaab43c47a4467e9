#include "process/QuitSignals.h"

#include <QSocketNotifier>
#include <csignal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <QMetaObject>
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// [0] written by the handler, [1] read by the event loop.
int SignalPipe[2] = {-1, -1};
// Set by the handler: the program has been asked to end.
volatile std::sig_atomic_t Asked = 0;

extern "C" void OnQuitSignal(int signalNumber)
{
    const int saved = errno;
    Asked = 1;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &number, 1);
    errno = saved;
}
#endif

#ifdef Q_OS_WIN
TQuitSignals* Watch = nullptr;

// Runs on a thread of its own: the signal crosses to the watch's thread queued.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (Watch)
        QMetaObject::invokeMethod(Watch, [] { emit Watch->Received(SIGINT); }, Qt::QueuedConnection);
    return TRUE;
}
#endif

} // namespace

TQuitSignals::TQuitSignals(const QList<int>& signalNumbers, QObject* parent)
    : QObject(parent), Numbers(signalNumbers)
{
#ifdef Q_OS_UNIX
    Asked = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return;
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
    for (const int number : Numbers)
        ::sigaction(number, &action, nullptr);
#elif defined(Q_OS_WIN)
    if (Numbers.contains(SIGINT)) {
        Watch = this;
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
#endif
}

TQuitSignals::~TQuitSignals()
{
#ifdef Q_OS_UNIX
    if (!Notifier)
        return;
    // A program that was asked to end is ending: a repeat of the request that
    // comes while it exits would otherwise kill it and lose its exit code.
    struct sigaction action {};
    action.sa_handler = Asked ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : Numbers)
        ::sigaction(number, &action, nullptr);
    delete Notifier;
    for (int& end : SignalPipe) {
        ::close(end);
        end = -1;
    }
#elif defined(Q_OS_WIN)
    if (Watch == this) {
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        Watch = nullptr;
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
