#include "variables.h"

#include <climits>

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include "log/logtext.h"

namespace {

struct ExpandedValue
{
    QString text;
    QStringList unexpandedNames;
};

class Expansion
{
public:
    Expansion(bool dropUnknown, const VariableLookup &lookup)
        : m_dropUnknown(dropUnknown)
        , m_lookup(lookup)
    {
    }

    // Expands `text` in place; false as soon as it is clear that the result
    // would be longer than `maxLength`, or values nest too deep.
    bool expand(QString &text, int maxLength);
    bool tooDeep() const { return m_tooDeep; }
    const QStringList &unexpandedNames() const { return m_unexpandedNames; }

private:
    enum Outcome { Expanded, NoValue, TooLong };
    Outcome expandValue(const QString &name, int maxLength, QString &value);

    const bool m_dropUnknown;
    const VariableLookup &m_lookup;
    QStringList m_unexpandedNames;
    QStringList m_namesBeingExpanded;
    bool m_tooDeep = false;
    // Values already expanded in this text: a value used many times (one
    // that doubles another) costs one lookup per variable, not one per use.
    QHash<QString, ExpandedValue> m_expandedValues;
    int m_expandedValuesLength = 0;
    int m_cyclesCut = 0;
};

bool Expansion::expand(QString &text, int maxLength)
{
    int searchFrom = 0;
    for (;;) {
        const int dollar = text.indexOf(QLatin1Char('$'), searchFrom);
        if (dollar < 0)
            break;
        if (dollar + 1 >= text.size() || text.at(dollar + 1) != QLatin1Char('(')) {
            searchFrom = dollar + 1;
            continue;
        }
        const int close = text.indexOf(QLatin1Char(')'), dollar + 2);
        if (close < 0) {
            searchFrom = dollar + 1;
            continue;
        }
        // Everything before the reference is final.
        if (dollar > maxLength)
            return false;

        const int referenceLength = close - dollar + 1;
        const QString name = text.mid(dollar + 2, close - dollar - 2);
        QString value;
        switch (expandValue(name, maxLength - dollar, value)) {
        case Expanded:
            text.replace(dollar, referenceLength, value);
            searchFrom = dollar + value.size();
            break;
        case NoValue:
            if (m_dropUnknown) {
                text.remove(dollar, referenceLength);
                searchFrom = dollar;
            } else {
                m_unexpandedNames.append(name);
                searchFrom = close + 1;
            }
            break;
        case TooLong:
            return false;
        }
    }
    return text.size() <= maxLength;
}

// The value of `name`, expanded to at most `maxLength`.
Expansion::Outcome Expansion::expandValue(const QString &name, int maxLength, QString &value)
{
    if (m_namesBeingExpanded.contains(name)) {
        ++m_cyclesCut;
        return NoValue;
    }
    const auto known = m_expandedValues.constFind(name);
    if (known != m_expandedValues.constEnd()) {
        if (known->text.size() > maxLength)
            return TooLong;
        value = known->text;
        m_unexpandedNames += known->unexpandedNames;
        return Expanded;
    }

    value = m_lookup(name);
    if (value.isEmpty())
        return NoValue;
    if (m_namesBeingExpanded.size() >= maxVariableNesting) {
        m_tooDeep = true;
        return TooLong;
    }
    const int cyclesCut = m_cyclesCut;
    const int unexpandedBefore = m_unexpandedNames.size();
    m_namesBeingExpanded.append(name);
    const bool fits = expand(value, maxLength);
    m_namesBeingExpanded.removeLast();
    if (!fits)
        return TooLong;
    // A value that met no cycle expands the same wherever it is used.
    if (m_cyclesCut == cyclesCut && m_expandedValuesLength + value.size() <= maxExpansionGrowth) {
        m_expandedValues.insert(name, {value, m_unexpandedNames.mid(unexpandedBefore)});
        m_expandedValuesLength += value.size();
    }
    return Expanded;
}

// The start of a text, enough to recognise it in a message, on one line:
// a message of the manifest's loading keeps its own line breaks.
QString excerpt(const QString &text)
{
    const int shown = 100;
    return oneLogLine(text.size() <= shown ? text : text.left(shown) + QStringLiteral("..."));
}

} // namespace

QString expandVariableReferences(const QString &text, bool dropUnknown, const VariableLookup &lookup,
                                 QStringList *unexpandedNames)
{
    // Most texts of a large product name no variable at all.
    if (!text.contains(QLatin1String("$(")))
        return text;
    Expansion expansion(dropUnknown, lookup);
    QString result = text;
    const int maxLength = int(qMin<qint64>(qint64(text.size()) + maxExpansionGrowth, INT_MAX));
    if (expansion.expand(result, maxLength)) {
        if (unexpandedNames)
            *unexpandedNames += expansion.unexpandedNames();
        return result;
    }
    if (expansion.tooDeep()) {
        throw QCoreApplication::translate("Variables",
                                          "The variables in \"%1\" refer to each other more than %2 levels deep.")
                .arg(excerpt(text))
                .arg(maxVariableNesting);
    }
    throw QCoreApplication::translate("Variables",
                                      "Expanding the variables in \"%1\" would add more than 1 MiB of text.")
            .arg(excerpt(text));
}
