/*
 * Turns text into a single log line by escaping control characters and Unicode separators; text
 * without them is returned unchanged.
 */
#include "logtext.h"

#include <algorithm>

static bool needsEscape(char16_t unit)
{
    return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f) || unit == 0x2028 || unit == 0x2029;
}

QString oneLogLine(const QString &text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return needsEscape(c.unicode()); });
    if (first == text.cend())
        return text;
    QString line = text.left(int(first - text.cbegin()));
    line.reserve(text.size() + 16);
    for (auto it = first; it != text.cend(); ++it) {
        const char16_t unit = it->unicode();
        if (!needsEscape(unit))
            line += *it;
        else if (unit == u'\n')
            line += QLatin1String("\\n");
        else if (unit == u'\r')
            line += QLatin1String("\\r");
        else if (unit == u'\t')
            line += QLatin1String("\\t");
        else if (unit > 0xff)
            line += QStringLiteral("\\u%1").arg(uint(unit), 4, 16, QLatin1Char('0'));
        else
            line += QStringLiteral("\\x%1").arg(uint(unit), 2, 16, QLatin1Char('0'));
    }
    return line;
}
