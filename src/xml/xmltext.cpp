/*
 * Carries texts through XML unchanged by two matching paths. The write functions check a text with
 * needsEscaping() and, only when some unit cannot go out as it is, pass it through escaped() and
 * add a marker attribute; the read functions look for that marker and undo the escaping with
 * unescaped(). The check and the escaping both step through the text with plainLength(), so they
 * agree on which units need it.
 */
#include "xmltext.h"

#include <QXmlStreamReader>

#include "xml/xmlreading.h"
#include "xml/xmlwriter.h"

static QString markerFor(const QString &attribute)
{
    return attribute + QStringLiteral("Escaped");
}

// How many UTF-16 units of the character at `index` XML carries as they
// are: two for a surrogate pair, one for most characters, none for one that
// must be escaped.
static int plainLength(const QString &text, int index)
{
    const QChar unit = text.at(index);
    // A high surrogate without a low one after it, at the end of the text too, is escaped by
    // itself.
    if (unit.isHighSurrogate())
        return index + 1 < text.size() && text.at(index + 1).isLowSurrogate() ? 2 : 0;
    // Callers step over a whole pair at once, so a low surrogate met here has no partner.
    if (unit.isLowSurrogate())
        return 0;
    if (unit.unicode() < 0x20)
        return unit == QLatin1Char('\t') || unit == QLatin1Char('\n') ? 1 : 0;
    return unit.unicode() == 0xfffe || unit.unicode() == 0xffff ? 0 : 1;
}

static bool needsEscaping(const QString &text)
{
    // A backslash does not count here: it is doubled only once another character makes the text an
    // escaped one.
    for (int index = 0; index < text.size();) {
        const int length = plainLength(text, index);
        if (length == 0)
            return true;
        index += length;
    }
    return false;
}

static QString escaped(const QString &text)
{
    QString result;
    result.reserve(text.size() + 16);
    for (int index = 0; index < text.size();) {
        const int length = plainLength(text, index);
        if (length == 0) {
            result += QStringLiteral("\\u%1").arg(text.at(index).unicode(), 4, 16, QLatin1Char('0'));
            ++index;
            continue;
        }
        if (text.at(index) == QLatin1Char('\\'))
            result += QStringLiteral("\\\\");
        else
            result += text.midRef(index, length);
        index += length;
    }
    return result;
}

static int hexDigitValue(QChar digit)
{
    const ushort unit = digit.unicode();
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    if (unit >= 'a' && unit <= 'f')
        return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'F')
        return unit - 'A' + 10;
    return -1;
}

// Undoes escaped(); a backslash that starts neither "\\" nor "\u" with four
// hex digits is a reader error, and the text is then returned as it was read.
static QString unescaped(QXmlStreamReader &reader, const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (int index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (character != QLatin1Char('\\')) {
            result += character;
            continue;
        }
        const QChar kind = index + 1 < text.size() ? text.at(index + 1) : QChar();
        if (kind == QLatin1Char('\\')) {
            result += kind;
            ++index;
            continue;
        }
        // The escape takes six characters, so the last digit, at index + 5, must still lie in the
        // text. The digits add up from the left: "000d" gives 0, 0, 0 and then 13. A bad digit
        // sets -1, which also ends the loop.
        int unit = kind == QLatin1Char('u') && index + 5 < text.size() ? 0 : -1;
        for (int digit = index + 2; unit >= 0 && digit < index + 6; ++digit) {
            const int value = hexDigitValue(text.at(digit));
            unit = value < 0 ? -1 : unit * 16 + value;
        }
        if (unit < 0) {
            reader.raiseError(QStringLiteral("Broken escape in escaped text."));
            return text;
        }
        result += QChar(ushort(unit));
        // These five and the loop's own step pass all six characters of the escape.
        index += 5;
    }
    return result;
}

void writeText(XmlWriter &writer, const QString &text)
{
    if (!needsEscaping(text)) {
        writer.writeCharacters(text);
        return;
    }
    // The marker goes first, since writeCharacters() closes the start tag.
    writer.writeAttribute(QStringLiteral("escaped"), QStringLiteral("true"));
    writer.writeCharacters(escaped(text));
}

void writeTextElement(XmlWriter &writer, const QString &name, const QString &text)
{
    writer.writeStartElement(name);
    writeText(writer, text);
    writer.writeEndElement();
}

QString readText(QXmlStreamReader &reader)
{
    // Looked up before the text is read, as readElementText() moves the reader on to the end tag.
    const bool marked = isTrue(reader.attributes(), QStringLiteral("escaped"));
    const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    // After a failed read nothing is unescaped, so the reader's own error is not replaced by one
    // about a broken escape.
    return marked && !reader.hasError() ? unescaped(reader, text) : text;
}

void writeTextAttribute(XmlWriter &writer, const QString &name, const QString &value)
{
    if (!needsEscaping(value)) {
        writer.writeAttribute(name, value);
        return;
    }
    writer.writeAttribute(name, escaped(value));
    writer.writeAttribute(markerFor(name), QStringLiteral("true"));
}

QString readTextAttribute(QXmlStreamReader &reader, const QString &name)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString value = attributes.value(name).toString();
    return isTrue(attributes, markerFor(name)) ? unescaped(reader, value) : value;
}
