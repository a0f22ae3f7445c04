#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

// Writes XML as UTF-8 into memory, byte for byte as the toolkit's stream
// writer lays it out (with or without its automatic indenting of four
// spaces), at a fraction of its cost: the record of a product of many files
// is written before the first change of every run, and the toolkit's writer
// encodes and copies each name and text in pieces.
//
// Characters that XML cannot hold (C0 controls but tab, line feed and
// carriage return, U+FFFE, U+FFFF, half a surrogate pair) go out as U+FFFD,
// so what is written always reads back. Texts that must come back whole are
// escaped before they get here (xmltext.h).
class XmlWriter
{
public:
    explicit XmlWriter(bool autoFormatting = true);

    void writeStartDocument();
    void writeStartElement(const QString &name);
    // Only right after the element's start or another attribute.
    void writeAttribute(const QString &name, const QString &value);
    void writeCharacters(const QString &text);
    void writeEndElement();
    // Ends the elements still open and the last line.
    void writeEndDocument();

    const QByteArray &data() const { return m_data; }

private:
    bool finishStartElement(bool contents);
    void indent(int level);
    char *room(int size);
    void appendEscaped(const QString &text, bool inAttribute);

    QByteArray m_data;
    // Where each open element's name lies in `m_data`, for its end tag.
    struct OpenElement
    {
        int at;
        int size;
    };
    std::vector<OpenElement> m_open;
    const bool m_autoFormatting;
    bool m_inStartElement = false;
    bool m_lastWasStartElement = false;
    bool m_wroteSomething = false;
};
