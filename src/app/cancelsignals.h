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
// The handlers are process-wide and set once, by `catchFromStart` on the
// first line of main; an instance, made once the application exists, is
// what the rest of the program hears them through.
class CancelSignals : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CancelSignals)

public:
    // Catches the cancelling signals from here on. They are blocked while
    // the handlers are set, so that none slips in between, and then
    // unblocked, also when the starter left them blocked: one that came in
    // the meantime is caught then, and the programs the run starts get them
    // unblocked.
    static void catchFromStart();
    // Whether one was caught since then: nothing should be begun after it.
    static bool wasCaught();

    explicit CancelSignals(QObject *parent = nullptr);
    ~CancelSignals() override;

    // The product whose run a signal cancels, also while it runs without an
    // event loop (a quiet run on the main thread). A signal caught before
    // cancels it at once.
    void watch(Installer *product);

signals:
    // Sent through the event loop after a signal was caught, also for one
    // caught before this instance existed.
    void caught();

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
