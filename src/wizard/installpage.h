#pragma once

#include "wizard/installerpage.h"

class InstallThread;
class Package;
class QLabel;
class QProgressBar;
class QTextEdit;

// The summary of the changes the chosen components cause, and the install
// run itself: Install (or Uninstall) starts the run on an InstallThread and
// shows its progress; Cancel, once confirmed, stops it before its next
// change. A run that ends, finished or stopped, moves on to the done page.
class InstallPage : public InstallerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(InstallPage)

public:
    InstallPage();
    ~InstallPage() override;

    bool isRunning() const { return m_thread != nullptr; }

    bool isBackEnabled() const override;
    bool isCancelEnabled() const override;
    bool isNextEnabled() const override;
    NextAction nextAction() const override;
    QString nextText() const override;
    bool isBusy() const override;
    QString headerText() const override;

public slots:
    void activate() override;
    bool next() override;
    bool cancel() override;

    void onProgress(int value, int total);
    void onStatus(const QString &msg);
    void onPackage(const Package *pkg);
    void onFinished();

private:
    void appendSummaryLine(const QString &line);
    void setProgressVisible(bool visible);

    QTextEdit *m_summaryView;
    QProgressBar *m_progressBar;
    QLabel *m_packageLabel;
    QLabel *m_statusLabel;
    InstallThread *m_thread = nullptr;
    int m_changes = 0;
    bool m_cancelPending = false;
};
