#pragma once

#include <atomic>
#include <mutex>

#include <QString>
#include <QThread>
#include <QTimer>

#include "run/progressmeter.h"

class Installer;
class Package;

// Runs the product's install run off the user-interface thread, and reports
// its progress through signals to the install page.
//
// A run of many small files reports thousands of events a second, more
// than a window can show and enough to slow the run. The run only leaves
// its latest report here; the signals leave from the user-interface thread
// about thirty times a second with the latest of each, and once more when
// the run has ended, so the last report always arrives.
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

public:
    // Called by the run's meter, on the run's thread.
    void holdProgress(int value, int total);
    void holdStatus(const QString &text);
    void holdPackage(const Package *package);
    // True once after each time the held reports were sent, and at the
    // start of each package, so that a line is made for each that leaves.
    bool claimStatusTurn();

public slots:
    // Asks the run to stop at its next progress report.
    void cancel();

protected:
    void run() override;

private:
    // On the user-interface thread: emits what the run left.
    void sendHeld();

    Installer *m_installer;
    // Written on the user-interface thread, read by the run.
    std::atomic<bool> m_cancelled{false};
    QTimer *m_sender;

    std::mutex m_heldMutex;
    bool m_progressHeld = false;
    int m_value = 0;
    int m_total = 0;
    bool m_statusHeld = false;
    QString m_status;
    bool m_packageHeld = false;
    const Package *m_package = nullptr;
    std::atomic<bool> m_statusWanted{true};
};

// The progress meter of one run of an InstallThread: every call arrives on
// the run's thread and is left with the InstallThread.
class InstallerProgress : public ProgressMeter
{
public:
    explicit InstallerProgress(InstallThread *thread)
        : m_thread(thread)
    {
    }

    bool progress(int value, int total) override;
    void status(const QString &text) override;
    bool wantsStatus() override;
    void beginPackage(const Package *package) override;

private:
    InstallThread *m_thread;
};
