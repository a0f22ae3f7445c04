/*
 * Expands references from left to right in a working copy, calling itself for each value found and
 * sharing one list of the names whose values are open at that moment.
 */
#include "variables.h"

#include <QStringList>

static QString expandReferences(const QString &text, bool dropUnknown, const VariableLookup &lookup,
                                QStringList &namesBeingExpanded)
{
    QString result = text;
    int searchFrom = 0;
    for (;;) {
        const int dollar = result.indexOf(QLatin1Char('$'), searchFrom);
        if (dollar < 0)
            break;
        if (dollar + 1 >= result.size() || result.at(dollar + 1) != QLatin1Char('(')) {
            searchFrom = dollar + 1;
            continue;
        }
        // The first ")" ends the name, so references do not nest: "$(A$(B))" asks for the name
        // "A$(B".
        const int close = result.indexOf(QLatin1Char(')'), dollar + 2);
        if (close < 0) {
            searchFrom = dollar + 1;
            continue;
        }

        const int referenceLength = close - dollar + 1;
        const QString name = result.mid(dollar + 2, close - dollar - 2);
        const QString value = namesBeingExpanded.contains(name) ? QString() : lookup(name);
        if (!value.isEmpty()) {
            // Listed only during the nested call, so "$(A)$(A)" still expands both times.
            namesBeingExpanded.append(name);
            const QString expanded = expandReferences(value, dropUnknown, lookup, namesBeingExpanded);
            namesBeingExpanded.removeLast();
            result.replace(dollar, referenceLength, expanded);
            // In "a$(N)b" with the value "xy", the 4 characters from index 1 are replaced and the
            // search goes on at 3, the "b".
            searchFrom = dollar + expanded.size();
        } else if (dropUnknown) {
            result.remove(dollar, referenceLength);
            searchFrom = dollar;
        } else {
            searchFrom = close + 1;
        }
    }
    return result;
}

QString expandVariableReferences(const QString &text, bool dropUnknown, const VariableLookup &lookup)
{
    QStringList namesBeingExpanded;
    return expandReferences(text, dropUnknown, lookup, namesBeingExpanded);
}
