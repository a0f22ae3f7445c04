#include "cancelsignals.h"

#include <cerrno>
#include <csignal>

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include "installer/installer.h"
#include "process/processrunner.h"

namespace {

const int cancellingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// What each signal did before; a signal that was ignored (nohup, a
// background job of a script) stays ignored.
struct sigaction previousActions[3];
bool handled[3];

// The handler may only do what is safe in a signal handler: atomic stores,
// a write to a pipe, which wakes the event loop, and resetting the actions.
std::atomic<bool> signalCaught{false};
std::atomic<Installer *> watchedProduct{nullptr};
int wakePipe[2] = {-1, -1};

void cancelRun(int)
{
    const int savedErrno = errno;
    signalCaught.store(true);
    if (Installer *product = watchedProduct.load())
        product->requestCancel();
    cancelProcesses();
    const char byte = 1;
    if (wakePipe[1] >= 0)
        (void)::write(wakePipe[1], &byte, 1);
    // The next of these signals, whichever it is, ends the program.
    for (int i = 0; i < 3; ++i) {
        if (handled[i])
            ::signal(cancellingSignals[i], SIG_DFL);
    }
    errno = savedErrno;
}

} // namespace

void CancelSignals::catchFromStart()
{
    sigset_t cancelling;
    sigemptyset(&cancelling);
    for (int signal : cancellingSignals)
        sigaddset(&cancelling, signal);
    ::sigprocmask(SIG_BLOCK, &cancelling, nullptr);

    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = cancelRun;
    action.sa_mask = cancelling;
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(cancellingSignals[i], nullptr, &previousActions[i]);
        handled[i] = previousActions[i].sa_handler != SIG_IGN;
        if (handled[i])
            ::sigaction(cancellingSignals[i], &action, nullptr);
    }
    ::sigprocmask(SIG_UNBLOCK, &cancelling, nullptr);
}

bool CancelSignals::wasCaught()
{
    return signalCaught.load();
}

CancelSignals::CancelSignals(QObject *parent)
    : QObject(parent)
{
    if (wakePipe[0] >= 0) {
        m_notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &CancelSignals::readPipe);
    }
}

CancelSignals::~CancelSignals()
{
    for (int i = 0; i < 3; ++i) {
        if (handled[i])
            ::sigaction(cancellingSignals[i], &previousActions[i], nullptr);
        handled[i] = false;
    }
    watchedProduct.store(nullptr);
    for (int &end : wakePipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void CancelSignals::watch(Installer *product)
{
    watchedProduct.store(product);
    // Stored first, read second, as the handler does the other way round:
    // a signal at any moment reaches the product one way or the other.
    if (product && signalCaught.load())
        product->requestCancel();
}

void CancelSignals::readPipe()
{
    char bytes[16];
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
    emit caught();
}
