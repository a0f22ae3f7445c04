#pragma once

#include <QString>

// Returns true when this process has administrator rights and goes on.
// Otherwise it starts a privileged copy of the program with the same
// arguments through the elevation helper and returns false: this process
// must then end at once with `exitStatus`: the privileged copy's own when it
// ran, ExitStatus::NoRights (and a line on standard error that says so)
// when the helper ended without starting it, ExitStatus::Cancelled when a
// cancelling signal came before the helper was started.
bool ensureAdministrator(int argc, char **argv, int &exitStatus);

// In the privileged copy: tells its starter that it ran, through the file
// `path` that the starter made for it (see ensureAdministrator).
void leaveRelaunchMark(const QString &path);
