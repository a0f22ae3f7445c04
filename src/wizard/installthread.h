#pragma once

#include <atomic>

#include <QString>
#include <QThread>

#include "product/progressmeter.h"

class Installer;
class Package;

// Runs the product's install run off the user-interface thread, and reports
// its progress through signals that the install page receives queued.
class InstallThread : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(InstallThread)

public:
    explicit InstallThread(Installer *installer);

    bool isCancelled() const { return m_cancelled.load(); }

signals:
    void progress(int value, int total);
    void status(const QString &msg);
    void beginPackage(const Package *p);

public slots:
    // Asks the run to stop at its next progress report.
    void cancel();

protected:
    void run() override;

private:
    Installer *m_installer;
    // Written on the user-interface thread, read by the run.
    std::atomic<bool> m_cancelled{false};
};

// The progress meter of one run of an InstallThread: every call arrives on
// the worker thread and leaves as one of the thread's signals.
class InstallerProgress : public ProgressMeter
{
public:
    explicit InstallerProgress(InstallThread *thread) : m_thread(thread) {}

    bool progress(int value, int total) override;
    void status(const QString &text) override;
    void beginPackage(const Package *package) override;

private:
    InstallThread *m_thread;
};
