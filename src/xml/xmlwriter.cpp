#include "xml/xmlwriter.h"

#include <algorithm>
#include <cstring>

namespace {

// Whether the UTF-16 unit goes out as the one byte it is.
inline bool isPlainAscii(ushort unit, bool inAttribute)
{
    if (unit >= 0x80)
        return false;
    if (unit < 0x20)
        return !inAttribute && (unit == '\t' || unit == '\n' || unit == '\r');
    return unit != '<' && unit != '>' && unit != '&' && unit != '"';
}

// Writes the UTF-8 bytes of `codePoint` at `out`; past them.
inline char *putCodePoint(char *out, uint codePoint)
{
    if (codePoint < 0x800) {
        *out++ = char(0xc0 | (codePoint >> 6));
    } else if (codePoint < 0x10000) {
        *out++ = char(0xe0 | (codePoint >> 12));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3f));
    } else {
        *out++ = char(0xf0 | (codePoint >> 18));
        *out++ = char(0x80 | ((codePoint >> 12) & 0x3f));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3f));
    }
    *out++ = char(0x80 | (codePoint & 0x3f));
    return out;
}

inline char *put(char *out, const char *text, int size)
{
    std::memcpy(out, text, size_t(size));
    return out + size;
}

// The most bytes one UTF-16 unit takes: "&quot;".
const int mostBytesAUnit = 6;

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
    if (!finishStartElement(false) && m_autoFormatting)
        indent(int(m_open.size()));
    m_data.append('<');
    const int at = m_data.size();
    appendEscaped(name, true);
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
    finishStartElement(true);
    appendEscaped(text, false);
}

void XmlWriter::writeEndElement()
{
    if (m_open.empty())
        return;
    // An element with nothing in it closes as an empty one.
    if (m_inStartElement) {
        m_data.append("/>");
        m_inStartElement = m_lastWasStartElement = false;
        m_open.pop_back();
        return;
    }
    if (!finishStartElement(false) && !m_lastWasStartElement && m_autoFormatting)
        indent(int(m_open.size()) - 1);
    m_lastWasStartElement = false;
    const OpenElement element = m_open.back();
    m_open.pop_back();
    // The name is copied from where the start tag has it, once there is
    // room: making room may move the bytes.
    char *out = room(element.size + 3);
    out = put(out, "</", 2);
    out = put(out, m_data.constData() + element.at, element.size);
    *out++ = '>';
    m_data.resize(int(out - m_data.constData()));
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

// Room for `size` more bytes at the end of the data, which grows by half
// its size at least; where they go. The caller sets the size it used.
char *XmlWriter::room(int size)
{
    const int used = m_data.size();
    if (m_data.capacity() - used < size)
        m_data.reserve(used + std::max(size, used / 2 + 4096));
    return m_data.data() + used;
}

void XmlWriter::appendEscaped(const QString &text, bool inAttribute)
{
    const QChar *units = text.constData();
    const int size = text.size();
    char *out = room(size * mostBytesAUnit);
    for (int index = 0; index < size;) {
        const ushort unit = units[index++].unicode();
        if (isPlainAscii(unit, inAttribute)) {
            *out++ = char(unit);
            continue;
        }
        switch (unit) {
        case '<':
            out = put(out, "&lt;", 4);
            break;
        case '>':
            out = put(out, "&gt;", 4);
            break;
        case '&':
            out = put(out, "&amp;", 5);
            break;
        case '"':
            out = put(out, "&quot;", 6);
            break;
        case '\t':
            out = put(out, "&#9;", 4);
            break;
        case '\n':
            out = put(out, "&#10;", 5);
            break;
        case '\r':
            out = put(out, "&#13;", 5);
            break;
        default:
            if (unit < 0x20 || unit == 0xfffe || unit == 0xffff || QChar::isLowSurrogate(unit)) {
                out = putCodePoint(out, replacementCharacter);
            } else if (QChar::isHighSurrogate(unit)) {
                // A pair takes four bytes for its two units.
                if (index < size && units[index].isLowSurrogate())
                    out = putCodePoint(out, QChar::surrogateToUcs4(unit, units[index++].unicode()));
                else
                    out = putCodePoint(out, replacementCharacter);
            } else {
                out = putCodePoint(out, unit);
            }
            break;
        }
    }
    m_data.resize(int(out - m_data.constData()));
}
