#pragma once

#include <QString>

// The sentence that tells the user a run that failed or was cancelled was
// put back: the wizard's done page and a quiet run's standard error say it
// in the same words, so that it is translated once.
// Without `whole`, putting the run back failed in part.
QString rolledBackSentence(bool update, bool cancelled, bool whole);
