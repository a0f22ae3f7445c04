#include "cancelsignals.h"

#include <csignal>

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include "product/installer.h"

namespace {

const int cancellingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may only do what is safe in a signal handler: an atomic store
// and a write to a pipe, which wakes the event loop.
std::atomic<Installer *> watchedProduct{nullptr};
int wakePipe[2] = {-1, -1};

void cancelRun(int)
{
    const int savedErrno = errno;
    if (Installer *product = watchedProduct.load())
        product->requestCancel();
    const char byte = 1;
    if (wakePipe[1] >= 0)
        (void)::write(wakePipe[1], &byte, 1);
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
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int signal : cancellingSignals)
        ::sigaction(signal, &action, nullptr);
}

CancelSignals::~CancelSignals()
{
    for (int signal : cancellingSignals)
        ::signal(signal, SIG_DFL);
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
