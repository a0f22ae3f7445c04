#pragma once

// Returns true when this process has administrator rights and goes on.
// Otherwise it starts a privileged copy of the program with the same
// arguments through the elevation helper and returns false: this process
// must then end at once with `exitStatus`, the privileged copy's own, or
// ExitStatus::NoRights when the rights were refused or the copy could not
// be started.
bool ensureAdministrator(int argc, char **argv, int &exitStatus);
