#pragma once

#include "events/event.h"

// One command of a run event, kept raw with its variable references.
struct RunAction
{
    QString command;
    QString args;
    QString status;
};

// Runs a command when its package is installed and another when it is
// removed; an action without a command does nothing.
class RunEvent : public Event
{
    Q_OBJECT

public:
    explicit RunEvent(QObject *parent = nullptr);
    RunEvent(const RunEvent &other);

    RunAction installAction() const { return m_installAction; }
    RunAction removeAction() const { return m_removeAction; }

    Event *clone() const override;
    bool runsOnInstall() const override;
    bool runsOnRemove() const override;
    void install(EventContext &context) override;
    void remove(EventContext &context) override;
    void readElement(QXmlStreamReader &reader) override;
    void writeElement(XmlWriter &writer) const override;
    QString summary() const override;
    QString installStatus(EventContext &context) const override;
    QString removeStatus(EventContext &context) const override;
    bool undoingCommand(EventContext &context, bool removing, QString &program, QStringList &arguments) const override;

private:
    static RunAction readAction(QXmlStreamReader &reader);
    static QString statusOf(const RunAction &action, EventContext &context);
    // The action's program and arguments as they run.
    static void expand(const RunAction &action, EventContext &context, QString &command, QStringList &arguments);
    void perform(const RunAction &action, EventContext &context);

    RunAction m_installAction;
    RunAction m_removeAction;
};
