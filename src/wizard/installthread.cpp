#include "installthread.h"

#include <utility>

#include <QMetaType>

#include "installer/installer.h"

// Thirty times a second.
static const int sendingInterval = 33;

InstallThread::InstallThread(Installer *installer)
    : QThread(nullptr)
    , m_installer(installer)
    , m_sender(new QTimer(this))
{
    Q_ASSERT(installer);
    qRegisterMetaType<const Package *>("const Package*");
    m_sender->setInterval(sendingInterval);
    connect(m_sender, &QTimer::timeout, this, &InstallThread::sendHeld);
    // Both arrive queued from the run's thread; this connection comes
    // before the page's, so the last report arrives before the page hears
    // that the run finished.
    connect(this, &QThread::started, m_sender, qOverload<>(&QTimer::start));
    connect(this, &QThread::finished, this, [this] {
        m_sender->stop();
        sendHeld();
    });
}

void InstallThread::holdProgress(int value, int total)
{
    const std::lock_guard<std::mutex> locker(m_heldMutex);
    m_value = value;
    m_total = total;
    m_progressHeld = true;
}

void InstallThread::holdStatus(const QString &text)
{
    const std::lock_guard<std::mutex> locker(m_heldMutex);
    m_status = text;
    m_statusHeld = true;
}

void InstallThread::holdPackage(const Package *package)
{
    const std::lock_guard<std::mutex> locker(m_heldMutex);
    m_package = package;
    m_packageHeld = true;
    // A status held back belongs to the package before; the first event
    // of this one reported may make the next.
    m_statusHeld = false;
    m_statusWanted.store(true);
}

bool InstallThread::claimStatusTurn()
{
    return m_statusWanted.exchange(false);
}

void InstallThread::sendHeld()
{
    std::unique_lock<std::mutex> locker(m_heldMutex);
    const bool packageHeld = std::exchange(m_packageHeld, false);
    const bool progressHeld = std::exchange(m_progressHeld, false);
    const bool statusHeld = std::exchange(m_statusHeld, false);
    const Package *package = m_package;
    const int value = m_value;
    const int total = m_total;
    const QString status = m_status;
    locker.unlock();
    if (packageHeld)
        emit beginPackage(package);
    if (progressHeld)
        emit progress(value, total);
    if (statusHeld)
        emit this->status(status);
    m_statusWanted.store(true);
}

void InstallThread::cancel()
{
    m_cancelled.store(true);
}

void InstallThread::run()
{
    InstallerProgress meter(this);
    m_installer->runInstall(&meter);
    // The run asks before each change, so its last report is one short of
    // the end; a run that went to its end says so.
    if (m_installer->runOutcome() == Installer::RunOutcome::Finished) {
        const std::lock_guard<std::mutex> locker(m_heldMutex);
        if (m_total > 0) {
            m_value = m_total;
            m_progressHeld = true;
        }
    }
}

bool InstallerProgress::progress(int value, int total)
{
    m_thread->holdProgress(value, total);
    return !m_thread->isCancelled();
}

void InstallerProgress::status(const QString &text)
{
    m_thread->holdStatus(text);
}

bool InstallerProgress::wantsStatus()
{
    return m_thread->claimStatusTurn();
}

void InstallerProgress::beginPackage(const Package *package)
{
    m_thread->holdPackage(package);
}
