#include "installeventcontext.h"

#include "run/progressmeter.h"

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

void InstallEventContext::beginPackage(const Package *package)
{
    if (m_meter)
        m_meter->beginPackage(package);
}
