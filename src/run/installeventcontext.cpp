/*
 * Relays status text to a progress meter, dropping it when there is none.
 */
#include "installeventcontext.h"

#include "model/package.h"
#include "run/progressmeter.h"

// The meter is not owned and must outlive this context.
InstallEventContext::InstallEventContext(Package *package, ProgressMeter *meter)
    : EventContext(package)
    , m_meter(meter)
{
}

bool InstallEventContext::showsStatus() const
{
    return m_meter && m_meter->showsStatus();
}

void InstallEventContext::status(const QString &text)
{
    if (m_meter)
        m_meter->status(text);
}
