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
std::atomic<Installer *> watchedProduct{nullptr};
int wakePipe[2] = {-1, -1};

void cancelRun(int)
{
    const int savedErrno = errno;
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

CancelSignals::CancelSignals(QObject *parent)
    : QObject(parent)
{
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &CancelSignals::readPipe);
    }
    struct sigaction action = {};
    action.sa_handler = cancelRun;
    sigemptyset(&action.sa_mask);
    for (int signal : cancellingSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(cancellingSignals[i], nullptr, &previousActions[i]);
        handled[i] = previousActions[i].sa_handler != SIG_IGN;
        if (handled[i])
            ::sigaction(cancellingSignals[i], &action, nullptr);
    }
}

CancelSignals::~CancelSignals()
{
    for (int i = 0; i < 3; ++i) {
        if (handled[i])
            ::sigaction(cancellingSignals[i], &previousActions[i], nullptr);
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
}

void CancelSignals::readPipe()
{
    char bytes[16];
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
    emit caught();
}
