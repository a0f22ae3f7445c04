#pragma once

#include <QString>

#include <functional>

class QStringList;

// Gives the text of a variable's value, empty for an unknown name.
using VariableLookup = std::function<QString(const QString &name)>;

// How much longer expanding its references may make a text. Values that
// refer to each other twice over double at every level: a manifest of a few
// lines would otherwise ask for gigabytes.
constexpr int maxExpansionGrowth = 1024 * 1024;
// How deep values may refer to values that refer to values. Real ones go a
// few levels; the limit keeps a chain of thousands off the stack.
constexpr int maxVariableNesting = 64;

// Replaces every "$(Name)" reference in `text` by the expanded text of its
// value. References without a value are kept, or removed with `dropUnknown`;
// the names of those kept are appended to `unexpandedNames` when given. A
// value is expanded before it is inserted and never scanned again. A
// reference met again while its own value is being expanded (a cycle) is
// treated as a name without a value.
//
// Throws a QString message, and stops as soon as it knows, when the text
// would grow by more than maxExpansionGrowth or values nest deeper than
// maxVariableNesting.
QString expandVariableReferences(const QString &text, bool dropUnknown, const VariableLookup &lookup,
                                 QStringList *unexpandedNames = nullptr);
