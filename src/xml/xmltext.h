#pragma once

class QString;
class QXmlStreamReader;
class XmlWriter;

// Texts that must come back from a written manifest or record unchanged,
// whatever characters they hold: paths, commands, variable values, names.
//
// XML 1.0 has no room for most C0 control characters, not even as character
// references, nor for U+FFFE, U+FFFF or half a surrogate pair; and every
// reader turns a carriage return in text into a line feed. A text that
// holds any of these (any C0 control but tab and line feed, so carriage
// return included) is written escaped: its element gets the attribute
// escaped="true", and in the text each such character becomes "\u" and the
// four lower-case hex digits of its UTF-16 unit ("\u0001", "\u000d",
// "\ud800"), and each backslash becomes "\\". Every other text is written
// as it always was, and without the marker a backslash is just a backslash,
// so records and manifests written before read as they always did.
//
// An attribute value is escaped the same way, its marker being an attribute
// named after it: status="\u0001" statusEscaped="true".

// Writes `text` as the content of the element just started, with the marker
// when it is escaped; so it must follow the element's other attributes.
void writeText(XmlWriter &writer, const QString &text);

// Writes <name>text</name>, escaped when it must be.
void writeTextElement(XmlWriter &writer, const QString &name, const QString &text);

// The text of the element the reader stands on, unescaped when it is
// marked. An element inside it is a reader error, and so is a marked text
// with a broken escape: that text is not one we wrote, and a guess at it
// could name a file to remove that the product never put there.
QString readText(QXmlStreamReader &reader);

// Writes the attribute `name` with `value`, escaped and marked when it must be.
void writeTextAttribute(XmlWriter &writer, const QString &name, const QString &value);

// The value of the attribute `name` of the element the reader stands on,
// unescaped when it is marked; a broken escape is a reader error.
QString readTextAttribute(QXmlStreamReader &reader, const QString &name);
