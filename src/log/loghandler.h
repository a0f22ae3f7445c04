#pragma once

#include <QAtomicInt>
#include <QMutex>
#include <QObject>
#include <QStringList>

// The one place every producer hands its log lines to. It only re-emits
// them, so it may be called from any thread; main connects `message` to the
// FileLog directly, and the FileLog writes each line under its own lock on
// the thread that logged it.
class LogHandler : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(LogHandler)

public:
    explicit LogHandler(QObject *parent = nullptr);
    ~LogHandler() override;

    static LogHandler *instance();

    // Failures logged since the last reset: "ERROR: ", "PROCESS ERROR: " and
    // "EXIT CODE " lines, from any thread. What a script is told at the end.
    int failures() const { return m_failures.loadRelaxed(); }
    // Whether `line` is one of them.
    static bool isFailure(const QString &line);
    // The first of them, as logged; empty when there was none.
    QString firstFailure() const;
    void resetFailures();

signals:
    void message(const QString &msg);

public slots:
    void log(const QString &msg);

private:
    QAtomicInt m_failures;
    mutable QMutex m_firstFailureLock;
    QString m_firstFailure;
};

// Logs through the global instance; a line without a handler (a unit test
// that built none) is dropped. While a HeldLogLines lives on the calling
// thread, the line goes to it instead.
void logLine(const QString &msg);

// Logs a failure of the run, or of its record, as "ERROR: %1".
void logError(const QString &message);

// Holds back the lines that `logLine` gets on this thread while it lives:
// work done on several threads at once is logged afterwards, in the order
// in which one thread would have done it.
class HeldLogLines
{
    Q_DISABLE_COPY(HeldLogLines)

public:
    explicit HeldLogLines(QStringList *lines);
    ~HeldLogLines();

private:
    QStringList *const m_previous;
};
