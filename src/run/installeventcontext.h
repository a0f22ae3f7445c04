#pragma once

#include "events/eventcontext.h"

class Package;
class ProgressMeter;

// The context of one package's events during an install run: status lines
// go to the run's meter, when there is one.
class InstallEventContext : public EventContext
{
public:
    InstallEventContext(Package *package, ProgressMeter *meter);

    bool showsStatus() const override;
    void status(const QString &text) override;

private:
    ProgressMeter *m_meter;
};
