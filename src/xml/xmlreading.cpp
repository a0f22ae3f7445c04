/*
 * Helpers for reading with a stream reader: a walk through an element's content and a test of flag
 * attributes.
 */
#include "xmlreading.h"

#include <QXmlStreamReader>

void readChildElements(QXmlStreamReader &reader, const std::function<void(QXmlStreamReader &)> &readChild)
{
    // Copied, because the reader's name changes with each token read.
    const QString elementName = reader.name().toString();
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            readChild(reader);
        else if (reader.isEndElement() && reader.name() == elementName)
            break;
    }
}

bool isTrue(const QXmlStreamAttributes &attributes, const QString &name)
{
    return attributes.value(name) == QLatin1String("true");
}
