#pragma once

#include <functional>

// Runs `work` on up to `threads` threads at once, this one among them, and
// returns when every one has ended. Each call of `work` takes its share
// from what they share (an atomic counter) until nothing is left. Fewer
// threads, or this one alone, when the system will not start more.
void runSideBySide(int threads, const std::function<void()> &work);
