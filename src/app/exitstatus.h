#pragma once

// How a run of the program ends, as scripts and fleet tools read it. The
// numbers are documented for them; keep them.
enum class ExitStatus {
    // Everything asked for was done, or nothing needed doing.
    Done = 0,
    // The run logged a failure.
    Failed = 1,
    // The manifest or the record could not be read; nothing was changed.
    Unreadable = 2,
    // The run was cancelled, or the wizard closed before it.
    Cancelled = 3,
    // Administrator rights were refused or could not be obtained.
    NoRights = 4,
    // Another run of the same product was in progress all the while this
    // one waited; nothing was changed.
    AnotherRun = 5
};
