/*
 * Runs one command at install and another at removal, either of which may be absent. An empty
 * command is the sign of absence throughout: it decides whether the event runs in that direction,
 * shows a status line, is written to XML or can be undone. Both directions share the same path,
 * which expands command, arguments and status first and then hands the command to the file
 * handler.
 */
#include "runevent.h"

#include <QProcess>
#include <QXmlStreamReader>

#include "events/eventcontext.h"
#include "files/filehandler.h"
#include "xml/xmlreading.h"
#include "xml/xmltext.h"
#include "xml/xmlwriter.h"

static void writeAction(XmlWriter &writer, const QString &name, const RunAction &action)
{
    // An action without a command leaves no element, and reading the record back gives the same
    // empty action. A status or arguments standing without a command are dropped.
    if (action.command.isEmpty())
        return;
    writer.writeStartElement(name);
    if (!action.status.isEmpty())
        writeTextAttribute(writer, QStringLiteral("status"), action.status);
    writeTextElement(writer, QStringLiteral("command"), action.command);
    writeTextElement(writer, QStringLiteral("args"), action.args);
    writer.writeEndElement();
}

RunEvent::RunEvent(QObject *parent)
    : Event(parent)
{
    setObjectName(QStringLiteral("run"));
}

RunEvent::RunEvent(const RunEvent &other)
    : Event(other)
    , m_installAction(other.m_installAction)
    , m_removeAction(other.m_removeAction)
{
}

Event *RunEvent::clone() const
{
    return new RunEvent(*this);
}

bool RunEvent::runsOnInstall() const
{
    // To be asked before install(), which does not test for an empty command itself.
    return !m_installAction.command.isEmpty();
}

bool RunEvent::runsOnRemove() const
{
    return !m_removeAction.command.isEmpty();
}

void RunEvent::install(EventContext &context)
{
    perform(m_installAction, context);
}

void RunEvent::remove(EventContext &context)
{
    perform(m_removeAction, context);
}

void RunEvent::expand(const RunAction &action, EventContext &context, QString &command, QStringList &arguments)
{
    command = context.expand(action.command);
    // A variable's value is data, never syntax: the argument text is split
    // into words as written and each word expanded on its own, so that a
    // blank or a quote in a value stays inside its argument.
    arguments.clear();
    // With $(Dir) standing for "/My Apps", the text -o "$(Dir)/a" splits into two words and gives
    // two arguments, -o and /My Apps/a. Expanding before splitting could cut the value at its
    // blank.
    for (const QString &word : QProcess::splitCommand(action.args))
        arguments.append(context.expand(word));
}

bool RunEvent::undoingCommand(EventContext &context, bool removing, QString &program, QStringList &arguments) const
{
    // First the direction being performed must have a command, as otherwise there is nothing to
    // undo; then the opposite action must have one to undo it with. On false, the program and
    // arguments are left untouched.
    if (!(removing ? runsOnRemove() : runsOnInstall()))
        return false;
    const RunAction &undoing = removing ? m_installAction : m_removeAction;
    if (undoing.command.isEmpty())
        return false;
    expand(undoing, context, program, arguments);
    return true;
}

void RunEvent::perform(const RunAction &action, EventContext &context)
{
    QString command;
    QStringList arguments;
    // All expansion comes before the run, so a text that throws stops the event before its command
    // has started.
    expand(action, context, command, arguments);
    // Made also where no line shows: a status text that cannot be expanded
    // fails the command in every run alike.
    const QString status = statusOf(action, context);
    if (context.showsStatus())
        context.status(status);
    FileHandler::instance()->run(command, arguments);
}

QString RunEvent::installStatus(EventContext &context) const
{
    return runsOnInstall() ? statusOf(m_installAction, context) : QString();
}

QString RunEvent::removeStatus(EventContext &context) const
{
    return runsOnRemove() ? statusOf(m_removeAction, context) : QString();
}

// The action's own status text, or one naming its command.
QString RunEvent::statusOf(const RunAction &action, EventContext &context)
{
    const QString status = context.expand(action.status);
    // The test is on the expanded text, so a status made only of a variable with an empty value
    // also falls back to the line naming the command.
    return status.isEmpty() ? tr("Running command %1...").arg(context.expand(action.command)) : status;
}

RunAction RunEvent::readAction(QXmlStreamReader &reader)
{
    // Starts from an empty action each time, so a repeated install or remove element replaces the
    // earlier one whole and does not mix with it.
    RunAction action;
    action.status = readTextAttribute(reader, QStringLiteral("status"));
    readChildElements(reader, [&action](QXmlStreamReader &child) {
        if (child.name() == QLatin1String("command"))
            action.command = readText(child);
        else if (child.name() == QLatin1String("args"))
            action.args = readText(child);
    });
    return action;
}

void RunEvent::readElement(QXmlStreamReader &reader)
{
    readChildElements(reader, [this](QXmlStreamReader &child) {
        if (child.name() == QLatin1String("install"))
            m_installAction = readAction(child);
        else if (child.name() == QLatin1String("remove"))
            m_removeAction = readAction(child);
    });
}

void RunEvent::writeElement(XmlWriter &writer) const
{
    writer.writeStartElement(objectName());
    writeAction(writer, QStringLiteral("install"), m_installAction);
    writeAction(writer, QStringLiteral("remove"), m_removeAction);
    writer.writeEndElement();
}

QString RunEvent::summary() const
{
    return QStringLiteral("Run: %1 %2").arg(m_installAction.command, m_installAction.args);
}
