#pragma once

class Package;
class QString;

// How an install run reports what it does; the wizard's meter turns the
// calls into signals for the window, and its answer to `progress` cancels.
class ProgressMeter
{
public:
    virtual ~ProgressMeter() = default;

    // About to perform event `value` (from 0) of `total`; false stops the run.
    virtual bool progress(int value, int total) = 0;
    virtual void status(const QString &text) = 0;
    // Whether status lines are shown anywhere: a run of many files builds
    // no line for each file that nobody reads.
    virtual bool showsStatus() const { return true; }
    virtual void beginPackage(const Package *package) = 0;
};
