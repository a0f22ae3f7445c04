#include "eventworkers.h"

#include <chrono>
#include <memory>
#include <system_error>

#include "files/filehandler.h"

// How far the run thread lets events start ahead of the first one not yet
// reported: into a few groups per worker, so that the workers find folders
// of their own, and no further, so that the progress shown stays near the
// work done and a Cancel acts within a few events; never more than a
// bound of events.
static const int groupsAheadPerWorker = 4;
static const int releaseAhead = 1024;
// A cancel by signal wakes nobody: waiting threads look again this often.
static const std::chrono::milliseconds cancelLookInterval(50);

EventWorkers::EventWorkers(int count)
{
    // The system may run out of threads (a process limit, memory): the run
    // goes on with those it got, and with none the caller works alone.
    try {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
    }
}

EventWorkers::~EventWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quitting = true;
    }
    m_wakeWorkers.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

bool EventWorkers::runStage(const std::vector<int> &groups, FileHandler *files,
                            const std::function<Release(int)> &release, const std::function<void(int)> &perform,
                            const std::function<void(int)> &done, const std::function<void(int)> &waiting,
                            const std::atomic<bool> &cancel)
{
    const int count = int(groups.size());
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_stageNumber;
    m_stageOpen = true;
    m_released = 0;
    m_stopping = false;
    m_cancel = &cancel;
    m_joinedWorkers = 0;
    m_perform = &perform;
    m_states.assign(size_t(count), Waiting);
    // Made here, so that they belong to this thread; a worker takes one as
    // it joins the stage.
    m_stageHandlers.clear();
    for (size_t worker = 0; worker < m_threads.size(); ++worker)
        m_stageHandlers.push_back(files->forWorker());
    m_groups.clear();
    for (int event = 0; event < count; ++event) {
        const int group = groups[size_t(event)];
        if (group < 0)
            continue;
        if (size_t(group) >= m_groups.size())
            m_groups.resize(size_t(group) + 1);
        m_groups[size_t(group)].events.push_back(event);
    }
    m_firstOpenGroup = 0;

    // Per group, its events released and not yet reported; and how many
    // groups have such events.
    std::vector<int> groupPending(m_groups.size(), 0);
    int pendingGroups = 0;
    const int groupsAhead = groupsAheadPerWorker * int(m_threads.size());
    int reported = 0;
    for (;;) {
        while (!m_stopping && !cancel.load() && m_released < count && m_released < reported + releaseAhead
               && pendingGroups < groupsAhead) {
            const int event = m_released;
            lock.unlock();
            const Release answer = release(event);
            lock.lock();
            if (answer == Release::Stop) {
                m_stopping = true;
                break;
            }
            if (answer == Release::DoneHere)
                m_states[size_t(event)] = Done;
            else if (answer == Release::HereAfterEarlier)
                m_states[size_t(event)] = Later;
            else if (groupPending[size_t(groups[size_t(event)])]++ == 0)
                ++pendingGroups;
            ++m_released;
            ++m_changes;
            m_wakeWorkers.notify_all();
        }
        if (reported == count)
            break;
        // Every event before it is done; the workers go on meanwhile with
        // those released after it.
        if (m_states[size_t(reported)] == Later && !cancel.load()) {
            m_states[size_t(reported)] = Running;
            lock.unlock();
            perform(reported);
            lock.lock();
            m_states[size_t(reported)] = Done;
        }
        if (m_states[size_t(reported)] == Done) {
            lock.unlock();
            done(reported);
            lock.lock();
            const int group = groups[size_t(reported)];
            if (group >= 0 && --groupPending[size_t(group)] == 0)
                --pendingGroups;
            ++reported;
            continue;
        }
        // Not started, and it never will be.
        if ((m_states[size_t(reported)] == Waiting || m_states[size_t(reported)] == Later)
            && (cancel.load() || (m_stopping && reported >= m_released)))
            break;
        // Told before every wait, as the answer may change while other
        // events go on being done; under the lock, as the call is quick and
        // letting the lock go around it would hand it to the workers and
        // back once more each time.
        waiting(reported);
        m_eventDone.wait_for(lock, cancelLookInterval);
    }
    m_stopping = true;
    ++m_changes;
    m_wakeWorkers.notify_all();
    m_eventDone.wait(lock, [this] { return m_busyWorkers == 0; });
    m_stageOpen = false;
    // Only now: until here this thread may make folders with its handler.
    for (const std::unique_ptr<FileHandler> &worker : m_stageHandlers)
        files->adoptWork(*worker);

    // After a cancel, events of other groups may have run past one that
    // never started: they changed the machine, so they are reported too.
    const bool performedAll = reported == count;
    for (int event = reported; event < count; ++event) {
        if (m_states[size_t(event)] == Done) {
            lock.unlock();
            done(event);
            lock.lock();
        }
    }
    return performedAll;
}

int EventWorkers::claimableGroup()
{
    while (m_firstOpenGroup < m_groups.size()
           && m_groups[m_firstOpenGroup].next == m_groups[m_firstOpenGroup].events.size())
        ++m_firstOpenGroup;
    for (size_t index = m_firstOpenGroup; index < m_groups.size(); ++index) {
        const Group &group = m_groups[index];
        // Groups come in the order of their first event: none further on
        // has one released.
        if (group.events.front() >= m_released)
            break;
        if (!group.owned && group.next < group.events.size() && group.events[group.next] < m_released)
            return int(index);
    }
    return -1;
}

void EventWorkers::work()
{
    std::uint64_t seenStage = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wakeWorkers.wait(lock, [&] { return m_quitting || (m_stageOpen && m_stageNumber != seenStage); });
        if (m_quitting)
            return;
        seenStage = m_stageNumber;
        ++m_busyWorkers;
        FileHandler *files = m_stageHandlers[size_t(m_joinedWorkers++)].get();
        {
            const FileHandler::ThreadScope scope(files);
            while (!m_cancel->load()) {
                const int claimed = claimableGroup();
                if (claimed < 0) {
                    if (m_stopping)
                        break;
                    const std::uint64_t seen = m_changes;
                    m_wakeWorkers.wait_for(lock, cancelLookInterval, [&] { return m_changes != seen; });
                    continue;
                }
                Group &group = m_groups[size_t(claimed)];
                group.owned = true;
                while (group.next < group.events.size() && group.events[group.next] < m_released && !m_cancel->load()) {
                    const int event = group.events[group.next++];
                    m_states[size_t(event)] = Running;
                    lock.unlock();
                    (*m_perform)(event);
                    lock.lock();
                    m_states[size_t(event)] = Done;
                    m_eventDone.notify_all();
                }
                group.owned = false;
                ++m_changes;
                m_wakeWorkers.notify_all();
            }
        }
        --m_busyWorkers;
        m_eventDone.notify_all();
    }
}
