#pragma once

#include <QString>

#include <functional>

// Gives the text of a variable's value, empty for an unknown name.
using VariableLookup = std::function<QString(const QString &name)>;

// Replaces every "$(Name)" reference in `text` by the expanded text of its
// value. References without a value are kept, or removed with `dropUnknown`.
// A value is expanded before it is inserted and never scanned again. A
// reference met again while its own value is being expanded (a cycle) is
// treated as a name without a value, so every text expands in finite time.
QString expandVariableReferences(const QString &text, bool dropUnknown, const VariableLookup &lookup);
