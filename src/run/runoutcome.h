#pragma once

// How a run ended: not started, to its end, or cancelled.
enum class RunOutcome { NotRun, Finished, Cancelled };
