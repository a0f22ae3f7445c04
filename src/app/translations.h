#pragma once

#include <QString>

// Shows the program's texts in `language`, a code such as "de" or "de_CH"
// ("-language" on the command line), or when it is empty in the system's
// language, for the life of the application. English, the language the
// texts are written in, and languages without a translation need nothing;
// false then. Lines of the log that scripts read ("ERROR: ...") stay as
// written in every language.
bool loadTranslations(const QString &language);
