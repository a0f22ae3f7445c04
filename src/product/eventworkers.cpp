/*
 * Runs a stage of numbered events on a fixed set of threads while the calling thread releases and
 * reports them in order. Under one mutex, three positions move through the stage: m_released says
 * how far events may start, m_next which one a worker takes next, and the local count in
 * runStage() how many are reported. Callbacks run with the mutex let go. A stage closes only when
 * no worker is busy, since workers use pointers to the caller's arguments.
 */
#include "eventworkers.h"

#include <chrono>
#include <memory>

#include "files/filehandler.h"

// How far the run thread lets events start ahead of the first one not yet
// reported, so that a slow event does not hold the workers.
static const int releaseAhead = 64;

EventWorkers::EventWorkers(int count)
{
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] { work(); });
}

EventWorkers::~EventWorkers()
{
    {
        // Set under the mutex, so that a worker cannot test the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quitting = true;
    }
    m_wakeWorkers.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

int EventWorkers::runStage(int count, FileHandler *files, const std::function<bool(int)> &release,
                           const std::function<void(int)> &perform, const std::function<void(int)> &done,
                           const std::atomic<bool> &cancel)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A worker compares this number with the last one it served, so it joins a stage at most once.
    ++m_stageNumber;
    m_stageOpen = true;
    m_count = count;
    m_released = 0;
    m_next = 0;
    m_stopping = false;
    m_cancel = &cancel;
    m_files = files;
    m_perform = &perform;
    m_done.assign(size_t(count), 0);

    int reported = 0;
    for (;;) {
        // With nothing reported, events 0 to 63 can be released; event 64 waits until event 0 is
        // reported.
        while (!isStopping() && m_released < count && m_released < reported + releaseAhead) {
            const int event = m_released;
            lock.unlock();
            const bool mayStart = release(event);
            lock.lock();
            if (!mayStart) {
                m_stopping = true;
                break;
            }
            // Counted only after release() agreed, because a worker may take the event as soon as
            // the count covers it.
            ++m_released;
            m_wakeWorkers.notify_all();
        }
        if (reported == count)
            break;
        if (m_done[size_t(reported)]) {
            lock.unlock();
            done(reported);
            lock.lock();
            ++reported;
            continue;
        }
        // Not started, and it never will be.
        if (reported >= m_next && (m_cancel->load() || (m_stopping && reported >= m_released)))
            break;
        // A cancel by signal wakes nobody: look again now and then.
        m_eventDone.wait_for(lock, std::chrono::milliseconds(50));
    }
    m_stopping = true;
    m_wakeWorkers.notify_all();
    // The pointers set above must outlive their last use by a worker, and m_done is reassigned by
    // the next stage.
    m_eventDone.wait(lock, [this] { return m_busyWorkers == 0; });
    m_stageOpen = false;
    return reported;
}

bool EventWorkers::isStopping() const
{
    return m_stopping || m_cancel->load();
}

void EventWorkers::work()
{
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wakeWorkers.wait(lock, [&] { return m_quitting || (m_stageOpen && m_stageNumber != seen); });
        if (m_quitting)
            return;
        seen = m_stageNumber;
        ++m_busyWorkers;
        const std::unique_ptr<FileHandler> files = m_files->forWorker();
        {
            const FileHandler::ThreadScope scope(files.get());
            // An event released starts unless the run is cancelled.
            for (;;) {
                m_wakeWorkers.wait(lock, [this] { return m_next < m_released || m_stopping || m_cancel->load(); });
                if (m_next >= m_released || m_cancel->load())
                    break;
                // Taken under the lock, so no two workers get the same event.
                const int event = m_next++;
                lock.unlock();
                (*m_perform)(event);
                lock.lock();
                m_done[size_t(event)] = 1;
                m_eventDone.notify_all();
            }
        }
        // The thread scope has ended by now, and the held lock lets one worker at a time hand over
        // its work.
        m_files->adoptWork(*files);
        --m_busyWorkers;
        m_eventDone.notify_all();
    }
}
