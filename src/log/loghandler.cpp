/*
 * Passes each line from `logLine` to the current handler, which counts failures by their prefix
 * and emits `message`. A thread with a capture list set appends there instead, so its lines are
 * neither counted nor emitted until they are logged again.
 */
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
    // A handler built later may have taken over the pointer; it must stay.
    if (s_instance == this)
        s_instance = nullptr;
}

LogHandler *LogHandler::instance()
{
    return s_instance;
}

void LogHandler::log(const QString &msg)
{
    if (isFailure(msg)) {
        // The old count comes back, so among threads failing at once only the one that got 0
        // stores its line.
        if (!m_failures.fetchAndAddRelaxed(1)) {
            const QMutexLocker locker(&m_firstFailureLock);
            m_firstFailure = msg;
        }
    }
    emit message(msg);
}

bool LogHandler::isFailure(const QString &line)
{
    return line.startsWith(QLatin1String("ERROR: ")) || line.startsWith(QLatin1String("PROCESS ERROR: "))
            || line.startsWith(QLatin1String("EXIT CODE "));
}

QString LogHandler::firstFailure() const
{
    const QMutexLocker locker(&m_firstFailureLock);
    return m_failures.loadRelaxed() > 0 ? m_firstFailure : QString();
}

void LogHandler::resetFailures()
{
    const QMutexLocker locker(&m_firstFailureLock);
    m_failures.storeRelaxed(0);
    m_firstFailure.clear();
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
    // Restoring the outer list lets holders nest, provided they end in reverse order on their own
    // thread.
    t_capturedLines = m_previous;
}
