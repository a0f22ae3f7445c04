#include "stubevent.h"

#include <mutex>

#include <QStringList>

#include "events/eventcontext.h"

namespace {

// Events that touch only their place run on several workers at once, and
// the events of a test may share one journal.
std::mutex journalMutex;

} // namespace

StubEvent::StubEvent(const QString &name, QObject *parent)
    : Event(parent)
    , m_name(name)
{
}

Event *StubEvent::clone() const
{
    return new StubEvent(*this);
}

void StubEvent::install(EventContext &context)
{
    perform(Action::Install, context);
}

void StubEvent::remove(EventContext &context)
{
    perform(Action::Remove, context);
}

QString StubEvent::installStatus(EventContext &) const
{
    return QStringLiteral("install ") + m_name;
}

QString StubEvent::removeStatus(EventContext &) const
{
    return QStringLiteral("remove ") + m_name;
}

void StubEvent::perform(Action action, EventContext &context)
{
    const QString line = action == Action::Install ? installStatus(context) : removeStatus(context);
    // As the real events: a status line only where one shows, so none from
    // the workers, for whose events the run makes the line itself.
    if (context.showsStatus())
        context.status(line);
    if (action == Action::Install && m_installHook)
        m_installHook();
    if (m_failure == Failure::Message)
        throw QString(QStringLiteral("broken ") + m_name);
    if (m_failure == Failure::Other)
        throw 42;
    if (m_journal) {
        const std::lock_guard<std::mutex> lock(journalMutex);
        m_journal->append(line);
    }
}
