#include "loghandler.h"

#include <QCoreApplication>

static LogHandler *s_instance = nullptr;
static thread_local QStringList *t_capturedLines = nullptr;

LogHandler::LogHandler(QObject *parent)
    : QObject(parent)
{
    s_instance = this;
}

LogHandler::~LogHandler()
{
    if (s_instance == this)
        s_instance = nullptr;
}

LogHandler *LogHandler::instance()
{
    return s_instance;
}

void LogHandler::log(const QString &msg)
{
    if (msg.startsWith(QLatin1String("ERROR: ")) || msg.startsWith(QLatin1String("PROCESS ERROR: "))
        || msg.startsWith(QLatin1String("EXIT CODE ")))
        m_failures.ref();
    emit message(msg);
}

void logLine(const QString &msg)
{
    if (t_capturedLines)
        t_capturedLines->append(msg);
    else if (LogHandler *handler = LogHandler::instance())
        handler->log(msg);
}

void logError(const QString &message)
{
    logLine(QCoreApplication::translate("Installer", "ERROR: %1").arg(message));
}

HeldLogLines::HeldLogLines(QStringList *lines)
    : m_previous(t_capturedLines)
{
    t_capturedLines = lines;
}

HeldLogLines::~HeldLogLines()
{
    t_capturedLines = m_previous;
}
