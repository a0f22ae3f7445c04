/*
 * Checks XmlWriter in two ways: against QXmlStreamWriter, and by reading its output back with
 * QXmlStreamReader. Documents are described as lists of short step strings, which one template
 * replays on either writer, so both receive the same calls in the same order. The comparison test
 * takes its step lists from data rows and runs each with and without auto-formatting. Characters
 * that XML forbids have a test of their own, where the expected text is spelled out instead of
 * taken from the toolkit.
 */
#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include "xml/xmlwriter.h"

// Records and manifests written before were laid out by the toolkit's
// stream writer; ours must write the very same bytes.
class tst_XmlWriter : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheToolkit_data();
    void sameBytesAsTheToolkit();
    void charactersXmlCannotHold();
};

// Runs `steps` on `writer`: "<name" starts an element, "@name=value" writes
// an attribute, "'text" characters, ">" ends an element, "D" starts the
// document and "E" ends it.
template<typename Writer>
void perform(Writer &writer, const QStringList &steps)
{
    // A step must not be empty, since its first character selects the call. An unknown first
    // character is skipped without failing the test.
    for (const QString &step : steps) {
        const QString rest = step.mid(1);
        switch (step.at(0).unicode()) {
        case '<':
            writer.writeStartElement(rest);
            break;
        case '@':
            // Only the first '=' separates name from value: "@k=a=b" writes k with the value
            // "a=b", and "@id=" writes an empty value.
            writer.writeAttribute(rest.section(QLatin1Char('='), 0, 0), rest.section(QLatin1Char('='), 1));
            break;
        case '\'':
            writer.writeCharacters(rest);
            break;
        case '>':
            writer.writeEndElement();
            break;
        case 'D':
            writer.writeStartDocument();
            break;
        case 'E':
            writer.writeEndDocument();
            break;
        }
    }
}

void tst_XmlWriter::sameBytesAsTheToolkit_data()
{
    QTest::addColumn<QStringList>("steps");
    // Mixes whitespace controls, markup characters and both quotes with characters that take two,
    // three and four bytes in UTF-8. The rows use it both as attribute value and as text, because
    // escaping can differ between the two.
    const QString special = QString::fromUtf8("\t\n\r <>&\"' x \u00e9\u20ac\U0001F600 \u007f");
    QTest::newRow("record") << QStringList{"D",
                                           "<installer",
                                           "@id=",
                                           "@name=Bench",
                                           "<product",
                                           "<id",
                                           "'bench",
                                           ">",
                                           "<url",
                                           ">",
                                           ">",
                                           "<events",
                                           "<copyFile",
                                           "@folder=true",
                                           "<source",
                                           "'f0/a.txt",
                                           ">",
                                           "<dest",
                                           "'$(ProgramFiles)/a.txt",
                                           ">",
                                           ">",
                                           "E"};
    // The lone "'" writes empty text into d, whereas b gets no text call at all.
    QTest::newRow("empty elements") << QStringList{"D", "<a", "<b", ">", "<c", "@x=1", ">", "<d", "'", ">", ">", "E"};
    QTest::newRow("mixed content") << QStringList{"D",  "<a", "'text", "<b",    ">", "<c", "'more",
                                                  "<d", ">",  ">",     "'tail", ">", "E"};
    QTest::newRow("special characters") << QStringList{
            "D", "<a", "@k=" + special, "'" + special, "<b", "'" + special, ">", ">", "E"};
    // Three elements are still open at "E", so ending the document has to close them.
    QTest::newRow("document ends open elements") << QStringList{"D", "<a", "<b", "<c", "'x", "E"};
    QTest::newRow("no document") << QStringList{"<a", "<b", ">", ">", "<c", "'x", ">"};
    QTest::newRow("deep") << QStringList{"D",  "<a", "<b", "<c", "<d", "<e", "'x", ">",
                                         "<f", ">",  ">",  ">",  ">",  ">",  "E"};
}

void tst_XmlWriter::sameBytesAsTheToolkit()
{
    QFETCH(QStringList, steps);
    for (const bool autoFormatting : {true, false}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter theirs(&buffer);
        theirs.setAutoFormatting(autoFormatting);
        perform(theirs, steps);
        // A toolkit writer in error would make its bytes useless as the expected result.
        QVERIFY(!theirs.hasError());

        XmlWriter ours(autoFormatting);
        perform(ours, steps);
        QCOMPARE(ours.data(), buffer.data());
    }
}

// The toolkit's writer gives up on such a character and leaves a document
// no reader takes; ours writes the replacement character, so the rest of a
// record survives an odd id.
void tst_XmlWriter::charactersXmlCannotHold()
{
    // Each surrogate stands alone: 0xd800 is followed by "b" and 0xdc00 comes after it, so they
    // form no pair. With three bad characters on either side of "b", three replacements are
    // expected on each side.
    const QString odd = QStringLiteral("a") + QChar(0x1) + QChar(0xfffe) + QChar(0xd800) + QStringLiteral("b")
            + QChar(0xdc00) + QChar(0xffff) + QChar(0xb);
    XmlWriter writer;
    perform(writer, {"D", "<a", "@id=" + odd, "'" + odd, ">", "E"});

    QXmlStreamReader reader(writer.data());
    QVERIFY(reader.readNextStartElement());
    const QString replaced = QStringLiteral("a\ufffd\ufffd\ufffdb\ufffd\ufffd\ufffd");
    // Attributes are read first, because readElementText moves the reader on to the end tag.
    QCOMPARE(reader.attributes().value(QStringLiteral("id")).toString(), replaced);
    QCOMPARE(reader.readElementText(), replaced);
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
}

QTEST_GUILESS_MAIN(tst_XmlWriter)
#include "tst_xmlwriter.moc"
