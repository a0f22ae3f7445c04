#include "installthread.h"

#include <QMetaType>

#include "product/installer.h"

InstallThread::InstallThread(Installer *installer)
    : QThread(nullptr)
    , m_installer(installer)
{
    Q_ASSERT(installer);
    // The package travels in a queued signal to the page.
    qRegisterMetaType<const Package *>("const Package*");
}

void InstallThread::cancel()
{
    m_cancelled.store(true);
}

void InstallThread::run()
{
    InstallerProgress meter(this);
    m_installer->runInstall(&meter);
}

bool InstallerProgress::progress(int value, int total)
{
    emit m_thread->progress(value, total);
    return !m_thread->isCancelled();
}

void InstallerProgress::status(const QString &text)
{
    emit m_thread->status(text);
}

void InstallerProgress::beginPackage(const Package *package)
{
    emit m_thread->beginPackage(package);
}
