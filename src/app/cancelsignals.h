#pragma once

#include <atomic>

#include <QObject>

class Installer;
class QSocketNotifier;

// Interrupt, terminate and hang-up (Ctrl+C, a fleet tool's time limit, a
// closed terminal) cancel the run as the wizard's Cancel does: it stops
// before its next event, a program that an event runs is asked to end, the
// record stays true, and the program ends with the status of a cancelled
// run. After the first, any of these signals ends the program at once. A
// signal that was ignored when the program started stays ignored.
//
// One instance at a time: the handlers are process-wide.
class CancelSignals : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CancelSignals)

public:
    explicit CancelSignals(QObject *parent = nullptr);
    ~CancelSignals() override;

    // The product whose run a signal cancels, also while it runs without an
    // event loop (a quiet run on the main thread).
    void watch(Installer *product);

signals:
    // Sent through the event loop after a signal was caught.
    void caught();

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
