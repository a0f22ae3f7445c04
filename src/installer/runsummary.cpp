/*
 * Picks one of five complete translated sentences for a run that was put back, from how it ended
 * and what it was.
 */
#include "installer/runsummary.h"

#include <QCoreApplication>

// Whole sentences rather than pieces put together: a translation may need
// to word each of them differently.
QString rolledBackSentence(bool update, bool cancelled, bool whole)
{
    // Checked first, because the other sentences all claim the previous state was restored; with
    // `whole` false, `update` and `cancelled` make no difference.
    if (!whole) {
        return QCoreApplication::translate("Installer",
                                           "Not everything that the run changed could be put back; see the log.");
    }
    if (cancelled) {
        return update
                ? QCoreApplication::translate("Installer", "The update was cancelled; the previous state was restored.")
                : QCoreApplication::translate("Installer",
                                              "The installation was cancelled; the previous state was restored.");
    }
    return update
            ? QCoreApplication::translate("Installer", "The update failed; the previous state was restored.")
            : QCoreApplication::translate("Installer", "The installation failed; the previous state was restored.");
}
