#include "app/exitstatus.h"

ExitStatus runExitStatus(RunOutcome outcome, bool wizardFinished, bool signalled, int failures)
{
    // A wizard finished without a run had nothing to do, as a quiet run
    // with nothing to do: that is done, not cancelled.
    if (outcome == RunOutcome::Cancelled || (outcome == RunOutcome::NotRun && (!wizardFinished || signalled)))
        return ExitStatus::Cancelled;
    return failures > 0 ? ExitStatus::Failed : ExitStatus::Done;
}
