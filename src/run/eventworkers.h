#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FileHandler;

// Threads that perform a run's file events side by side. The run hands
// them a stage at a time: events of one package that touch only their own
// places. Each worker has a file handler of its own for the stage (the
// open folders it keeps are per thread); after the stage the program's
// handler takes over what they made.
//
// The events of a stage come in groups, one per folder they write into:
// a group runs on one worker at a time, in its order. Workers writing into
// one folder would only wait for each other, as the system changes a
// folder's entries one at a time.
//
// The run thread releases the events in their order, a little ahead of the
// workers, and hears of them in their order, each as soon as it and all
// before it are done, so that it can report progress and write their log
// lines as a serial run would.
class EventWorkers
{
public:
    // Starts up to `count` threads: fewer when the system will not start
    // more; `count()` tells how many.
    explicit EventWorkers(int count);
    ~EventWorkers();

    EventWorkers(const EventWorkers &) = delete;
    EventWorkers &operator=(const EventWorkers &) = delete;

    int count() const { return int(m_threads.size()); }

    // What the run thread makes of an event it releases.
    enum class Release { ToWorkers, DoneHere, HereAfterEarlier, Stop };

    // Performs the events 0 to `groups.size()` - 1 of a stage, event i
    // belonging to group `groups[i]` (numbers from 0, in the order of their
    // first event), or to none (-1) when this thread performs it.
    // `release(i)` is called on this thread in order; it performs the event
    // itself (DoneHere), lets a worker perform it with `perform(i)`
    // (ToWorkers), leaves it to this thread to perform with `perform(i)`
    // once every event before it is done (HereAfterEarlier), or stops the
    // stage (Stop): no further event starts, and neither does any once
    // `cancel` is set. `done(i)` is called on this thread for each event
    // performed, in order. `waiting(i)` is called on this thread each time
    // it is about to wait for event i, the next to report; it is called with
    // the stage's lock held, so it must be quick and must not wait for the
    // workers. Returns true when every event was performed.
    bool runStage(const std::vector<int> &groups, FileHandler *files, const std::function<Release(int)> &release,
                  const std::function<void(int)> &perform, const std::function<void(int)> &done,
                  const std::function<void(int)> &waiting, const std::atomic<bool> &cancel);

private:
    // Later: released, for this thread to perform in its turn.
    enum EventState : char { Waiting, Later, Running, Done };
    struct Group
    {
        std::vector<int> events;
        size_t next = 0;
        bool owned = false;
    };

    void work();
    // Under the lock: a group whose next event may start, or -1.
    int claimableGroup();

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wakeWorkers;
    std::condition_variable m_eventDone;
    bool m_quitting = false;

    // The stage in progress. A worker that wakes after it closed waits for
    // the next one.
    std::uint64_t m_stageNumber = 0;
    bool m_stageOpen = false;
    // Counts releases and groups let go of, so that waiting workers look
    // again.
    std::uint64_t m_changes = 0;
    int m_released = 0;
    bool m_stopping = false;
    int m_busyWorkers = 0;
    int m_joinedWorkers = 0;
    const std::atomic<bool> *m_cancel = nullptr;
    const std::function<void(int)> *m_perform = nullptr;
    std::vector<Group> m_groups;
    // Groups before this one have no event left to start.
    size_t m_firstOpenGroup = 0;
    std::vector<char> m_states;
    // A handler for each worker that joins the stage, in the order they join.
    std::vector<std::unique_ptr<FileHandler>> m_stageHandlers;
};
