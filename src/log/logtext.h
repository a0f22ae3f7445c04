#pragma once

#include <QString>

// `text` as it may stand in one line of the log: every control character
// (C0, DEL, C1) is written as an escape, "\n", "\r" and "\t" by name and
// the others as "\xNN", and so are the Unicode line and paragraph
// separators ("\u2028", "\u2029"), which some readers split lines at too.
// Backslashes stay as they are. So no name, path or program output in a line
// can start a line of its own.
QString oneLogLine(const QString &text);
