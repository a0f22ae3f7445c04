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
    // Asked on a worker, by an event performed beside others, whether to
    // make its line. Such a line is held until its event is reported in
    // order, so a run of thousands of quick files would make and keep one a
    // file; a meter that shows a few lines a second wants one only now and
    // then. An event performed alone does not ask: it may take long, and
    // its own line shows while it runs.
    virtual bool wantsHeldStatus() { return showsStatus(); }
    virtual void beginPackage(const Package *package) = 0;
};
