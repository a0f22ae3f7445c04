#pragma once

// Returns true when this process has administrator rights and goes on.
// Otherwise it starts a privileged copy of the program with the same
// arguments through the elevation helper and returns false: this process
// must then end at once, whether or not the copy could be started.
bool ensureAdministrator(int argc, char **argv);
