/*
 * Logs the calls a run makes on its progress meter, and answers them by simple call counters so
 * that a test can steer the run.
 */
#include "recordingmeter.h"

#include "model/package.h"

bool RecordingMeter::progress(int value, int total)
{
    m_calls.append(QStringLiteral("progress %1/%2").arg(value).arg(total));
    // With a cancel position of 2, calls 0 and 1 answer true and later ones false. Refused calls
    // are logged too.
    const int call = m_progressCalls++;
    return m_cancelAt < 0 || call < m_cancelAt;
}

void RecordingMeter::status(const QString &text)
{
    m_calls.append(QStringLiteral("status ") + text);
    m_statusLines.append(text);
}

bool RecordingMeter::wantsStatus()
{
    // With 3 set, questions 0, 3 and 6 get a yes.
    const bool wanted = m_statusQuestions++ % m_wantsStatusEvery == 0;
    m_statusYeses += wanted;
    return wanted;
}

void RecordingMeter::beginPackage(const Package *package)
{
    m_calls.append(QStringLiteral("begin ") + package->name());
}
