#pragma once

#include "run/runoutcome.h"

// How a run of the program ends, as scripts and fleet tools read it. The
// numbers are documented for them; keep them.
enum class ExitStatus {
    // Everything asked for was done, or nothing needed doing.
    Done = 0,
    // The run logged a failure.
    Failed = 1,
    // The manifest or the record could not be read, or the command line
    // asks for what cannot be; nothing was changed.
    Unreadable = 2,
    // The run was cancelled, or the wizard closed before it.
    Cancelled = 3,
    // Administrator rights were refused or could not be obtained.
    NoRights = 4,
    // Another run of the same product was in progress all the while this
    // one waited; nothing was changed.
    AnotherRun = 5
};

// How a run that got as far as the quiet run or the wizard ends.
// `wizardFinished` tells that the wizard was finished rather than closed
// (always false for a quiet run, which has its outcome), `signalled` that a
// cancelling signal came, `failures` how many failures the run logged.
ExitStatus runExitStatus(RunOutcome outcome, bool wizardFinished, bool signalled, int failures);
