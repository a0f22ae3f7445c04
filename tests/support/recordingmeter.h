#pragma once

#include <QStringList>

#include "run/progressmeter.h"

// A progress meter that keeps the calls of a run in order: "begin
// <package>", "progress <value>/<total>" and "status <line>". It can stop
// the run, as the wizard's Cancel does, and want the line of only some
// events performed side by side, as a window that shows a few a second.
class RecordingMeter : public ProgressMeter
{
public:
    // `progress` answers false from its call number `call` (from 0, counted
    // from the first call) on. The run asks once before each event, so it
    // stops before performing event `call`.
    void setCancelAt(int call) { m_cancelAt = call; }
    // `wantsStatus` says yes to the first question and then to every
    // `every`-th; `every` is at least 1.
    void setWantsStatusEvery(int every)
    {
        Q_ASSERT(every > 0);
        m_wantsStatusEvery = every;
    }

    bool progress(int value, int total) override;
    void status(const QString &text) override;
    bool wantsStatus() override;
    void beginPackage(const Package *package) override;

    const QStringList &calls() const { return m_calls; }
    const QStringList &statusLines() const { return m_statusLines; }
    // How often the run asked `wantsStatus`, and how often the answer was yes.
    int statusQuestions() const { return m_statusQuestions; }
    int statusYeses() const { return m_statusYeses; }

private:
    QStringList m_calls;
    QStringList m_statusLines;
    int m_cancelAt = -1;
    int m_progressCalls = 0;
    int m_wantsStatusEvery = 1;
    int m_statusQuestions = 0;
    int m_statusYeses = 0;
};
