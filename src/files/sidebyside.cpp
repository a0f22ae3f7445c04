/*
 * With 4 threads, starts up to 3 helpers, works on the calling thread too, then joins those that
 * started.
 */
#include "files/sidebyside.h"

#include <system_error>
#include <thread>
#include <vector>

void runSideBySide(int threads, const std::function<void()> &work)
{
    std::vector<std::thread> helpers;
    try {
        for (int helper = 1; helper < threads; ++helper)
            helpers.emplace_back(work);
    } catch (const std::system_error &) {
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
}
