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
    // Asked on the run thread before it makes the line of an event performed
    // beside others (the one it waits for, or the one it reports): a meter
    // that shows a few lines a second wants one only now and then of
    // thousands of quick files. An event performed alone makes its line as
    // it starts, without asking: it may take long, and its own line shows
    // while it runs.
    virtual bool wantsStatus() { return true; }
    virtual void beginPackage(const Package *package) = 0;
};
