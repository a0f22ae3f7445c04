#pragma once

#include <functional>
#include <utility>

#include <QString>

#include "events/event.h"

class QStringList;

// An event for tests of the run that touches no file. Performed, it shows
// the status line "install <name>" (or "remove <name>"), runs the test's
// hook, fails when told to, and notes in a journal what it performed.
class StubEvent : public Event
{
    Q_OBJECT

public:
    // How performing fails: not at all, with the message "broken <name>"
    // as events fail, or with something that is no message.
    enum class Failure { None, Message, Other };

    explicit StubEvent(const QString &name, QObject *parent = nullptr);
    StubEvent(const StubEvent &other) = default;

    // Every install or removal that does not fail appends "install <name>"
    // or "remove <name>" to `journal`, also from the workers of a run.
    void setJournal(QStringList *journal) { m_journal = journal; }
    // Runs in the middle of installing, after the status line.
    void setInstallHook(std::function<void()> hook) { m_installHook = std::move(hook); }
    void setFailure(Failure failure) { m_failure = failure; }
    void setRunsOnRemove(bool runsOnRemove) { m_runsOnRemove = runsOnRemove; }
    // The file the event places: the run may then install it beside other
    // events that touch only their place.
    void setPlace(const QString &path) { m_place = path; }

    Event *clone() const override;
    bool runsOnRemove() const override { return m_runsOnRemove; }
    void install(EventContext &context) override;
    void remove(EventContext &context) override;
    void readElement(QXmlStreamReader &) override { }
    void writeElement(XmlWriter &) const override { }
    QString summary() const override { return m_name; }
    QString placedPath(EventContext &) const override { return m_place; }
    bool onlyTouchesItsPlace() const override { return !m_place.isEmpty(); }
    QString installStatus(EventContext &) const override;
    QString removeStatus(EventContext &) const override;

private:
    enum class Action { Install, Remove };

    void perform(Action action, EventContext &context);

    QString m_name;
    QString m_place;
    QStringList *m_journal = nullptr;
    std::function<void()> m_installHook;
    Failure m_failure = Failure::None;
    bool m_runsOnRemove = true;
};
