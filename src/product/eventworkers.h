#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class FileHandler;

// Threads that perform a run's file events side by side. The run hands
// them a stage at a time: events of one package that touch only their own
// places. Each worker has a file handler of its own for the stage (the
// open folders it keeps are per thread); afterwards the program's handler
// takes over what they made.
//
// The run thread hears of the events in their order, each as soon as it
// and all before it are done, so that it can write their log lines and
// report progress as a serial run would.
class EventWorkers
{
public:
    explicit EventWorkers(int count);
    ~EventWorkers();

    EventWorkers(const EventWorkers &) = delete;
    EventWorkers &operator=(const EventWorkers &) = delete;

    // Performs events 0 to `count` - 1 of a stage: `perform(i)` on the
    // workers, each once and started in order, and `done(i)` on this thread
    // in order. An event starts only after `release(i)`, called on this
    // thread in order and a little ahead, said it may; once it says no, or
    // `cancel` is set, no further event starts. Those already started
    // finish and are reported. Returns how many were performed.
    int runStage(int count, FileHandler *files, const std::function<bool(int)> &release,
                 const std::function<void(int)> &perform, const std::function<void(int)> &done,
                 const std::atomic<bool> &cancel);

private:
    void work();
    bool isStopping() const;

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wakeWorkers;
    std::condition_variable m_eventDone;
    bool m_quitting = false;

    // The stage in progress. A worker that wakes after it closed waits for
    // the next one.
    std::uint64_t m_stageNumber = 0;
    bool m_stageOpen = false;
    int m_count = 0;
    int m_released = 0;
    int m_next = 0;
    int m_busyWorkers = 0;
    bool m_stopping = false;
    const std::atomic<bool> *m_cancel = nullptr;
    FileHandler *m_files = nullptr;
    const std::function<void(int)> *m_perform = nullptr;
    std::vector<char> m_done;
};
