/*
 * Builds an XML document as UTF-8 bytes by appending to m_data. A start tag is left without its
 * ">" until a later call shows whether the element has contents, so attributes must be written
 * directly after writeStartElement(). m_open is the stack of open elements, and each entry tells
 * where in m_data the name lies for the end tag to copy. With auto formatting, two flags about
 * what was written last decide whether a tag starts a new line.
 */
#include "product/xmlwriter.h"

namespace {

// Whether the UTF-16 unit goes out as the one byte it is.
inline bool isPlainAscii(ushort unit, bool inAttribute)
{
    if (unit >= 0x80)
        return false;
    // Attribute values need these three as character references, because an XML parser turns the
    // raw characters into spaces there.
    if (unit < 0x20)
        return !inAttribute && (unit == '\t' || unit == '\n' || unit == '\r');
    return unit != '<' && unit != '>' && unit != '&' && unit != '"';
}

// Expects 0x80 or above, since anything smaller would wrongly take two bytes. U+20AC, for example,
// becomes the three bytes e2 82 ac.
inline void appendCodePoint(QByteArray &out, uint codePoint)
{
    char bytes[4];
    int size;
    if (codePoint < 0x800) {
        bytes[0] = char(0xc0 | (codePoint >> 6));
        bytes[1] = char(0x80 | (codePoint & 0x3f));
        size = 2;
    } else if (codePoint < 0x10000) {
        bytes[0] = char(0xe0 | (codePoint >> 12));
        bytes[1] = char(0x80 | ((codePoint >> 6) & 0x3f));
        bytes[2] = char(0x80 | (codePoint & 0x3f));
        size = 3;
    } else {
        bytes[0] = char(0xf0 | (codePoint >> 18));
        bytes[1] = char(0x80 | ((codePoint >> 12) & 0x3f));
        bytes[2] = char(0x80 | ((codePoint >> 6) & 0x3f));
        bytes[3] = char(0x80 | (codePoint & 0x3f));
        size = 4;
    }
    out.append(bytes, size);
}

const uint replacementCharacter = 0xfffd;

} // namespace

XmlWriter::XmlWriter(bool autoFormatting)
    : m_autoFormatting(autoFormatting)
{
}

void XmlWriter::writeStartDocument()
{
    finishStartElement(false);
    m_data.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

void XmlWriter::writeStartElement(const QString &name)
{
    // The depth is read before the element is pushed: the root gets no indent, its children four
    // spaces. After text the tag stays on the same line, as added white space would change the
    // contents.
    if (!finishStartElement(false) && m_autoFormatting)
        indent(int(m_open.size()));
    m_data.append('<');
    const int at = m_data.size();
    appendEscaped(name, true);
    // An offset rather than a pointer, because m_data may move as it grows. The size is that of
    // the escaped name, so the end tag repeats the same bytes.
    m_open.push_back({at, m_data.size() - at});
    m_inStartElement = m_lastWasStartElement = true;
}

void XmlWriter::writeAttribute(const QString &name, const QString &value)
{
    m_data.append(' ');
    appendEscaped(name, true);
    m_data.append("=\"");
    appendEscaped(value, true);
    m_data.append('"');
}

void XmlWriter::writeCharacters(const QString &text)
{
    // Even an empty text closes the start tag, so the element then ends as "<a></a>" and not as
    // "<a/>".
    finishStartElement(true);
    appendEscaped(text, false);
}

void XmlWriter::writeEndElement()
{
    // A surplus call is ignored.
    if (m_open.empty())
        return;
    // An element with nothing in it closes as an empty one.
    if (m_inStartElement) {
        m_data.append("/>");
        m_inStartElement = m_lastWasStartElement = false;
        m_open.pop_back();
        return;
    }
    // The end tag gets its own line only after a child element; directly after the start tag or
    // after text it follows on the same line.
    if (!finishStartElement(false) && !m_lastWasStartElement && m_autoFormatting)
        indent(int(m_open.size()) - 1);
    m_lastWasStartElement = false;
    const OpenElement element = m_open.back();
    m_open.pop_back();
    // The name is copied out first: appending may move the bytes it lies in.
    const QByteArray name(m_data.constData() + element.at, element.size);
    m_data.append("</");
    m_data.append(name);
    m_data.append('>');
}

void XmlWriter::writeEndDocument()
{
    while (!m_open.empty())
        writeEndElement();
    m_data.append('\n');
}

// Ends a start tag still open; whether anything was written since the last
// tag, which decides whether the next tag starts a new line.
bool XmlWriter::finishStartElement(bool contents)
{
    // The answer is about the time before this call, while `contents` is kept for the next one.
    const bool hadSomethingWritten = m_wroteSomething;
    m_wroteSomething = contents;
    if (!m_inStartElement)
        return hadSomethingWritten;
    m_data.append('>');
    m_inStartElement = false;
    return hadSomethingWritten;
}

void XmlWriter::indent(int level)
{
    m_data.append('\n');
    m_data.append(level * 4, ' ');
}

void XmlWriter::appendEscaped(const QString &text, bool inAttribute)
{
    const QChar *units = text.constData();
    const int size = text.size();
    for (int index = 0; index < size;) {
        // A run of plain characters is copied with a single resize; only the unit that stops it
        // goes through the switch.
        int end = index;
        while (end < size && isPlainAscii(units[end].unicode(), inAttribute))
            ++end;
        if (end > index) {
            const int at = m_data.size();
            m_data.resize(at + end - index);
            char *bytes = m_data.data() + at;
            for (int i = index; i < end; ++i)
                *bytes++ = char(units[i].unicode());
            index = end;
            continue;
        }
        const ushort unit = units[index++].unicode();
        switch (unit) {
        case '<':
            m_data.append("&lt;");
            break;
        case '>':
            m_data.append("&gt;");
            break;
        case '&':
            m_data.append("&amp;");
            break;
        case '"':
            m_data.append("&quot;");
            break;
        case '\t':
            m_data.append("&#9;");
            break;
        case '\n':
            m_data.append("&#10;");
            break;
        case '\r':
            m_data.append("&#13;");
            break;
        default:
            // XML 1.0 does not allow these units. A low surrogate gets here only without a high
            // one before it, since a pair is consumed together below.
            if (unit < 0x20 || unit == 0xfffe || unit == 0xffff || QChar::isLowSurrogate(unit)) {
                appendCodePoint(m_data, replacementCharacter);
            } else if (QChar::isHighSurrogate(unit)) {
                // The second unit is consumed only if it completes the pair. Otherwise the high
                // surrogate alone is replaced and the next round handles the following unit
                // normally.
                if (index < size && units[index].isLowSurrogate())
                    appendCodePoint(m_data, QChar::surrogateToUcs4(unit, units[index++].unicode()));
                else
                    appendCodePoint(m_data, replacementCharacter);
            } else {
                appendCodePoint(m_data, unit);
            }
            break;
        }
    }
}
