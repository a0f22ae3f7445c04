// Reading and writing event elements: the factory, the rules every event
// shares, and that what an event writes reads back into the same event.

#include <QtTest>

#include <memory>

#include "events/copyfileevent.h"
#include "events/createfolderevent.h"
#include "events/createlinkevent.h"
#include "events/deletelinkevent.h"
#include "events/event.h"
#include "events/runevent.h"
#include "xml/xmlwriter.h"

// QtTest pairs each slot with the one of the same name ending in _data, and runs it once for each
// row of that table. Events are compared by the XML they write, so a wrongly read value shows up
// only if it changes the output; textsKeepEveryCharacter therefore also looks at the values
// through the getters. The helpers below, readEvent, written and texts, do the conversions for the
// tests.
class tst_EventXml : public QObject
{
    Q_OBJECT

private slots:
    void factory_data();
    void factory();
    void readsAs_data();
    void readsAs();
    void unreadableTextIsAnError_data();
    void unreadableTextIsAnError();
    void textsKeepEveryCharacter_data();
    void textsKeepEveryCharacter();
};

// Reads the document's root element into an event made by the factory for
// `factoryName`; the reader must end on that element's end tag.
static std::unique_ptr<Event> readEvent(const QString &factoryName, const QString &xml, QString *error = nullptr)
{
    // The reader works on a string already decoded, so no encoding question arises on the way in;
    // the way out does go through UTF-8, in written().
    QXmlStreamReader reader(xml);
    // Moves from the start of the document onto the root's start tag, which is where readElement
    // expects to begin. A text with no root, or one broken before it, gives null here and leaves
    // the caller's error text as it was.
    if (!reader.readNextStartElement())
        return nullptr;
    // name() only refers to text inside the reader and stops being valid once the reader moves on.
    // The copy has to be made before readElement, as it is compared afterwards.
    const QString rootName = reader.name().toString();
    // The class comes from factoryName and not from the root's name, because the two may differ:
    // the "link element written as createLink" row reads a <link> element into a createLink event.
    std::unique_ptr<Event> event(createEvent(factoryName));
    if (!event)
        return nullptr;
    // The event takes over the reader at the root's start tag and reads the children and texts
    // itself, so how far the reader has gone afterwards is part of what is tested.
    event->readElement(reader);
    // Stored before the checks, so that the caller gets the message even though it gets no event.
    // It is empty when the reader had no error but stopped in the wrong place.
    if (error)
        *error = reader.errorString();
    // Without the name check, an event that stopped early would pass: on </source> the reader is
    // also at an end tag, but "source" is not "copyFile". Stopping there would make a loader read
    // the rest of the event as something else.
    if (reader.hasError() || !reader.isEndElement() || reader.name() != rootName)
        return nullptr;
    return event;
}

// The expected texts in the tables are the bare element, with no XML declaration and no line
// breaks between tags, so the writer set up here has to give exactly that.
static QString written(const Event &event)
{
    XmlWriter writer(false);
    event.writeElement(writer);
    // The writer hands over bytes. Decoding them as UTF-8 lets rows with characters beyond ASCII
    // be compared as strings, as the surrogate pair row needs.
    return QString::fromUtf8(writer.data());
}

void tst_EventXml::factory_data()
{
    QTest::addColumn<QString>("name");
    // An empty class name marks a name the factory must refuse. The rows after "run" are all of
    // that kind.
    QTest::addColumn<QString>("className");

    QTest::newRow("copyFile") << "copyFile"
                              << "CopyFileEvent";
    QTest::newRow("createFolder") << "createFolder"
                                  << "CreateFolderEvent";
    QTest::newRow("createLink") << "createLink"
                                << "CreateLinkEvent";
    QTest::newRow("deleteLink") << "deleteLink"
                                << "DeleteLinkEvent";
    QTest::newRow("run") << "run"
                         << "RunEvent";
    // Names are matched exactly: another case, or a blank before or after, makes an unknown event
    // and not a near match.
    QTest::newRow("capital letter") << "CopyFile"
                                    << "";
    QTest::newRow("lower case") << "copyfile"
                                << "";
    QTest::newRow("trailing blank") << "copyFile "
                                    << "";
    QTest::newRow("leading blank") << " run"
                                   << "";
    // The element <link> can be read by a createLink event, but its name alone gets nothing from
    // the factory. Whoever reads such an element has to ask for "createLink".
    QTest::newRow("link is no event name") << "link"
                                           << "";
    QTest::newRow("plural") << "runs"
                            << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_EventXml::factory()
{
    QFETCH(QString, name);
    QFETCH(QString, className);

    // The factory hands over ownership with a plain pointer, so it is wrapped at once and is freed
    // even when a check below ends the test early.
    const std::unique_ptr<Event> event(createEvent(name));
    // The refused names end here, since the checks below need an event to look at.
    if (className.isEmpty()) {
        QVERIFY(!event);
        return;
    }
    QVERIFY(event);
    // The meta-object gives the class of the object actually made, not of the pointer. A subclass
    // of Event without Q_OBJECT would report its base's name here and fail.
    QCOMPARE(QString::fromLatin1(event->metaObject()->className()), className);
    // The object name has to be the factory name, since readsAs() uses it to choose the factory
    // for reading the written element back.
    QCOMPARE(event->objectName(), name);
    // With a parent the event would have two owners: the parent deletes its children, and the
    // unique_ptr deletes it as well.
    QVERIFY(!event->parent());
}

// What an element reads as, shown by what the event writes. The written
// element must read back into an event that writes it again, and so must a
// clone.
void tst_EventXml::readsAs_data()
{
    QTest::addColumn<QString>("factoryName");
    QTest::addColumn<QString>("xml");
    // What the event is expected to write. It differs from the input wherever reading drops,
    // reorders or defaults something, and that difference is what a row shows.
    QTest::addColumn<QString>("writtenXml");

    // copyFile
    QTest::newRow("copyFile plain") << "copyFile"
                                    << "<copyFile><source>a/b</source><dest>$(HOME)/b</dest></copyFile>"
                                    << "<copyFile><source>a/b</source><dest>$(HOME)/b</dest></copyFile>";
    // The attribute is written only when it is set. The row above has it off and shows none, so
    // absent and false are one state.
    QTest::newRow("copyFile expand") << "copyFile"
                                     << "<copyFile expand=\"true\"><source>t</source><dest>d</dest></copyFile>"
                                     << "<copyFile expand=\"true\"><source>t</source><dest>d</dest></copyFile>";
    // Only the exact text "true" switches expanding on. This row and the next two give "True", "1"
    // and " true ", and each is read as false without an error.
    QTest::newRow("copyFile expand capitalised")
            << "copyFile"
            << "<copyFile expand=\"True\"><source>t</source><dest>d</dest></copyFile>"
            << "<copyFile><source>t</source><dest>d</dest></copyFile>";
    QTest::newRow("copyFile expand digit") << "copyFile"
                                           << "<copyFile expand=\"1\"><source>t</source><dest>d</dest></copyFile>"
                                           << "<copyFile><source>t</source><dest>d</dest></copyFile>";
    QTest::newRow("copyFile expand blanks") << "copyFile"
                                            << "<copyFile expand=\" true \"><source>t</source><dest>d</dest></copyFile>"
                                            << "<copyFile><source>t</source><dest>d</dest></copyFile>";
    // Children are told apart by name when read, but source is written before dest whatever order
    // they came in.
    QTest::newRow("copyFile children in any order") << "copyFile"
                                                    << "<copyFile><dest>d</dest><source>s</source></copyFile>"
                                                    << "<copyFile><source>s</source><dest>d</dest></copyFile>";
    // "first" is overwritten when the second source arrives; the values are neither joined nor
    // refused.
    QTest::newRow("copyFile repeated child keeps the later")
            << "copyFile"
            << "<copyFile><source>first</source><dest>d</dest><source>second</source></copyFile>"
            << "<copyFile><source>second</source><dest>d</dest></copyFile>";
    // An unknown element is entered and not skipped, so the source within <meta> counts as the
    // event's own. The unknown element and its attribute are gone from the output.
    QTest::newRow("copyFile known child inside an unknown one")
            << "copyFile"
            << "<copyFile><meta note=\"x\"><source>inner</source></meta><dest>d</dest></copyFile>"
            << "<copyFile><source>inner</source><dest>d</dest></copyFile>";
    // Missing children read as empty texts, and both are still written, as start and end tags and
    // not in the short form <source/>.
    QTest::newRow("copyFile without children") << "copyFile"
                                               << "<copyFile/>"
                                               << "<copyFile><source></source><dest></dest></copyFile>";
    // Nothing is trimmed or expanded: the unknown $(Nope), the blanks at both ends and the line
    // feeds and tab come back as they were. The &amp; is decoded on reading and encoded again on
    // writing.
    QTest::newRow("copyFile values raw")
            << "copyFile"
            << "<copyFile><source> $(Nope)/a &amp; b </source><dest>\n\td\n</dest></copyFile>"
            << "<copyFile><source> $(Nope)/a &amp; b </source><dest>\n\td\n</dest></copyFile>";

    // createFolder
    QTest::newRow("createFolder plain") << "createFolder"
                                        << "<createFolder>$(ProgramFiles)/Tool</createFolder>"
                                        << "<createFolder>$(ProgramFiles)/Tool</createFolder>";
    // Attributes are written in one fixed order, cleanup, delete, recurse, user, so equal events
    // give equal text. Here the input has them in another order.
    QTest::newRow("createFolder every flag, attributes in written order")
            << "createFolder"
            << "<createFolder user=\"true\" recurse=\"true\" delete=\"false\" cleanup=\"true\">p</createFolder>"
            << "<createFolder cleanup=\"true\" delete=\"false\" recurse=\"true\" user=\"true\">p</createFolder>";
    // delete is the one flag here that is on when absent. Its written form is therefore turned
    // round: true is left out and false is spelt out.
    QTest::newRow("createFolder delete true is the default") << "createFolder"
                                                             << "<createFolder delete=\"true\">p</createFolder>"
                                                             << "<createFolder>p</createFolder>";
    // "TRUE" is not the exact "true" and so counts as false, which for this flag means that the
    // folder is not removed. The false is then written in its normal spelling.
    QTest::newRow("createFolder delete capitalised keeps the folder")
            << "createFolder"
            << "<createFolder delete=\"TRUE\">p</createFolder>"
            << "<createFolder delete=\"false\">p</createFolder>";
    // An attribute that is present but empty is not the same as an absent one: absent means true,
    // empty means false.
    QTest::newRow("createFolder delete empty keeps the folder") << "createFolder"
                                                                << "<createFolder delete=\"\">p</createFolder>"
                                                                << "<createFolder delete=\"false\">p</createFolder>";
    // These three flags are off by default, so a value that is not exactly "true" leaves no trace
    // in the output.
    QTest::newRow("createFolder other spellings are false")
            << "createFolder"
            << "<createFolder cleanup=\"yes\" user=\"True\" recurse=\"1\">p</createFolder>"
            << "<createFolder>p</createFolder>";
    // Zero is a count in its own right and is written back, unlike the missing attribute in the
    // rows that follow. Code that treated 0 as "no count" would lose it here.
    QTest::newRow("createFolder made count") << "createFolder"
                                             << "<createFolder cleanup=\"true\" made=\"0\">p</createFolder>"
                                             << "<createFolder cleanup=\"true\" made=\"0\">p</createFolder>";
    // Anything but a count leaves the cleanup of records without one.
    QTest::newRow("createFolder made not a count") << "createFolder"
                                                   << "<createFolder made=\"-1\">p</createFolder>"
                                                   << "<createFolder>p</createFolder>";
    // Converting an empty text to a number must not end up as 0, since made="0" and no made at all
    // are kept apart.
    QTest::newRow("createFolder made empty") << "createFolder"
                                             << "<createFolder made=\"\">p</createFolder>"
                                             << "<createFolder>p</createFolder>";
    // An event without a path is accepted and written as a pair of tags.
    QTest::newRow("createFolder empty path") << "createFolder"
                                             << "<createFolder/>"
                                             << "<createFolder></createFolder>";

    // createLink, from its own element and from "link" directly in a package
    QTest::newRow("createLink alias")
            << "createLink"
            << "<createLink><source>$(ProgramFiles)/A.app</source><dest>$(DesktopFolder)/A</dest></createLink>"
            << "<createLink><source>$(ProgramFiles)/A.app</source><dest>$(DesktopFolder)/A</dest></createLink>";
    // The type attribute is written only for symbolic links. The row above has none and stays an
    // alias.
    QTest::newRow("createLink symlink") << "createLink"
                                        << "<createLink type=\"symlink\"><source>s</source><dest>d</dest></createLink>"
                                        << "<createLink type=\"symlink\"><source>s</source><dest>d</dest></createLink>";
    // Everything but the exact "symlink" falls back to an alias, and an alias is written without a
    // type. So "Symlink" here and "alias" in the next row lose the attribute.
    QTest::newRow("createLink capitalised type is an alias")
            << "createLink"
            << "<createLink type=\"Symlink\"><source>s</source><dest>d</dest></createLink>"
            << "<createLink><source>s</source><dest>d</dest></createLink>";
    QTest::newRow("createLink type alias") << "createLink"
                                           << "<createLink type=\"alias\"><source>s</source><dest>d</dest></createLink>"
                                           << "<createLink><source>s</source><dest>d</dest></createLink>";
    // The input's element name is not kept: the event writes its own. This is why readsAs() reads
    // the result back under the object name.
    QTest::newRow("link element written as createLink")
            << "createLink"
            << "<link type=\"symlink\"><dest>d</dest><source>s</source></link>"
            << "<createLink type=\"symlink\"><source>s</source><dest>d</dest></createLink>";
    // Both child rules at once: the dest inside the unknown <x> is found, and being the later one
    // it replaces "old".
    QTest::newRow("createLink repeated and nested children")
            << "createLink"
            << "<createLink><dest>old</dest><x><dest>new</dest></x><source>s</source></createLink>"
            << "<createLink><source>s</source><dest>new</dest></createLink>";

    // deleteLink
    QTest::newRow("deleteLink") << "deleteLink"
                                << "<deleteLink>$(DesktopFolder)/Old</deleteLink>"
                                << "<deleteLink>$(DesktopFolder)/Old</deleteLink>";
    // type means something to createLink alone; here it is neither an error nor carried along.
    QTest::newRow("deleteLink ignores attributes") << "deleteLink"
                                                   << "<deleteLink type=\"symlink\">p</deleteLink>"
                                                   << "<deleteLink>p</deleteLink>";
    QTest::newRow("deleteLink escaped only by the exact true")
            << "deleteLink"
            << "<deleteLink escaped=\"True\">a\\u0001\\\\</deleteLink>"
            << "<deleteLink>a\\u0001\\\\</deleteLink>";

    // run, from "run" in "events" or directly in a package
    QTest::newRow("run both actions")
            << "run"
            << "<run><install status=\"Setting up\"><command>$(Resources)/setup</command><args>-q \"a "
               "b\"</args></install>"
               "<remove><command>/bin/rm</command><args>-f x</args></remove></run>"
            << "<run><install status=\"Setting up\"><command>$(Resources)/setup</command><args>-q &quot;a "
               "b&quot;</args></install>"
               "<remove><command>/bin/rm</command><args>-f x</args></remove></run>";
    // An action's command and args are written even if args is empty, while status is left out
    // when empty, as the next row shows.
    QTest::newRow("run args written even when empty")
            << "run"
            << "<run><install><command>c</command></install></run>"
            << "<run><install><command>c</command><args></args></install></run>";
    QTest::newRow("run empty status is not written") << "run"
                                                     << "<run><remove status=\"\"><command>c</command></remove></run>"
                                                     << "<run><remove><command>c</command><args></args></remove></run>";
    // An install with a status and args but no command is no action. It vanishes whole, and the
    // remove action beside it is unaffected.
    QTest::newRow("run action without command dropped")
            << "run"
            << "<run><install status=\"s\"><args>x</args></install><remove><command>r</command></remove></run>"
            << "<run><remove><command>r</command><args></args></remove></run>";
    // The second install starts from nothing: neither the status "first" nor the args "1" carries
    // over to command b.
    QTest::newRow("run second install replaces the first whole")
            << "run"
            << "<run><install status=\"first\"><command>a</command><args>1</args></install>"
               "<install><command>b</command></install></run>"
            << "<run><install><command>b</command><args></args></install></run>";
    // Unknown elements are looked into at both levels, around the action and inside it, so the
    // args inside <x> still belong to the install.
    QTest::newRow("run action nested in an unknown child")
            << "run"
            << "<run><when><install><command>c</command><x><args>deep</args></x></install></when></run>"
            << "<run><install><command>c</command><args>deep</args></install></run>";
    // With no action to write, run uses the short form, whereas an empty createFolder is written
    // as a pair of tags.
    QTest::newRow("run without actions") << "run"
                                         << "<run/>"
                                         << "<run/>";
}

void tst_EventXml::readsAs()
{
    QFETCH(QString, factoryName);
    QFETCH(QString, xml);
    QFETCH(QString, writtenXml);

    QString error;
    const std::unique_ptr<Event> event = readEvent(factoryName, xml, &error);
    // The reader's message goes into the failure text. If it is empty, the event stopped in the
    // wrong place rather than on an error.
    QVERIFY2(event, qPrintable(error));
    QCOMPARE(written(*event), writtenXml);

    // For the row that starts from <link> this is "createLink", matching the element now in
    // writtenXml.
    const QString writtenName = event->objectName();
    // The check above has shown writtenXml to be what the event wrote, so reading the expected
    // text is the same as reading the event's own output.
    const std::unique_ptr<Event> readBack = readEvent(writtenName, writtenXml, &error);
    QVERIFY2(readBack, qPrintable(error));
    // Writing must have settled after one round. Otherwise a record read and written again and
    // again would keep changing.
    QCOMPARE(written(*readBack), writtenXml);

    // The clone is held by its own unique_ptr, so it must not belong to the original or its
    // parent. It has to carry the object name along, as well as the values, since later reading
    // goes by that name.
    const std::unique_ptr<Event> copy(event->clone());
    QCOMPARE(copy->objectName(), writtenName);
    QVERIFY(!copy->parent());
    QCOMPARE(written(*copy), writtenXml);
}

// A value read as text must not hold markup, and a marked text whose
// escapes say nothing we wrote is not guessed at: either is a reader error,
// which ends the loading and which the loader reports.
void tst_EventXml::unreadableTextIsAnError_data()
{
    QTest::addColumn<QString>("factoryName");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");

    // This is the message QXmlStreamReader itself raises when readElementText meets a child
    // element. The comparison therefore depends on Qt's wording.
    const QString markup = "Expected character data.";
    QTest::newRow("deleteLink") << "deleteLink"
                                << "<deleteLink>a<b/></deleteLink>" << markup;
    QTest::newRow("createFolder") << "createFolder"
                                  << "<createFolder>a<b>c</b></createFolder>" << markup;
    QTest::newRow("copyFile source") << "copyFile"
                                     << "<copyFile><source>a<b/></source><dest>d</dest></copyFile>" << markup;
    QTest::newRow("createLink dest") << "createLink"
                                     << "<createLink><dest><i>d</i></dest></createLink>" << markup;
    QTest::newRow("run command") << "run"
                                 << "<run><install><command>a<b/></command></install></run>" << markup;

    // This message is not the parser's: the XML in these rows is well formed, and only the text
    // inside it is wrong.
    const QString escape = "Broken escape in escaped text.";
    QTest::newRow("unknown escape") << "deleteLink"
                                    << "<deleteLink escaped=\"true\">a\\tb</deleteLink>" << escape;
    // One backslash with nothing after it. It must be reported, and reading on past the end of the
    // text must not happen.
    QTest::newRow("backslash at the end") << "deleteLink"
                                          << "<deleteLink escaped=\"true\">a\\</deleteLink>" << escape;
    // Three digits where four are needed; the text ends before the fourth.
    QTest::newRow("short \\u") << "createFolder"
                               << "<createFolder escaped=\"true\">\\u001</createFolder>" << escape;
    QTest::newRow("not hex") << "copyFile"
                             << "<copyFile><source escaped=\"true\">\\u00g1</source></copyFile>" << escape;
    // An attribute cannot carry a mark of its own, so status is marked by statusEscaped on the
    // same element.
    QTest::newRow("status")
            << "run"
            << "<run><install status=\"\\u\" statusEscaped=\"true\"><command>c</command></install></run>" << escape;
}

void tst_EventXml::unreadableTextIsAnError()
{
    QFETCH(QString, factoryName);
    QFETCH(QString, xml);
    QFETCH(QString, error);

    // The reader is made here and not in readEvent, because its state after the failure is what
    // this test looks at.
    QXmlStreamReader reader(xml);
    QVERIFY(reader.readNextStartElement());
    const std::unique_ptr<Event> event(createEvent(factoryName));
    event->readElement(reader);
    QVERIFY(reader.hasError());
    QCOMPARE(reader.errorString(), error);
    // After an error QXmlStreamReader counts as being at its end, so loops that run until atEnd()
    // stop by themselves and no later event is read.
    QVERIFY(reader.atEnd());
}

// Every text an event keeps, in a fixed order.
static QStringList texts(const Event &event)
{
    // The casts ask for the actual class, so each event falls into one branch. A new event class
    // needs a branch here; without one it reaches the empty list below, and the caller's check for
    // an empty list fails.
    if (const auto *copy = qobject_cast<const CopyFileEvent *>(&event))
        return {copy->source(), copy->dest()};
    if (const auto *folder = qobject_cast<const CreateFolderEvent *>(&event))
        return {folder->path()};
    if (const auto *link = qobject_cast<const CreateLinkEvent *>(&event))
        return {link->source(), link->dest()};
    if (const auto *deleteLink = qobject_cast<const DeleteLinkEvent *>(&event))
        return {deleteLink->path()};
    if (const auto *run = qobject_cast<const RunEvent *>(&event)) {
        // Both actions are listed, each with its status, so that a run gives six texts and the
        // attribute values are covered too.
        const RunAction install = run->installAction();
        const RunAction remove = run->removeAction();
        return {install.command, install.args, install.status, remove.command, remove.args, remove.status};
    }
    return {};
}

// Paths from a payload may hold any character, and uninstall removes what
// the record names: a text must come back exactly as it went in. Ordinary
// texts are written as they always were; the others are escaped and marked.
void tst_EventXml::textsKeepEveryCharacter_data()
{
    QTest::addColumn<QString>("text");
    // The text as it stands between the tags, before the escaping that XML itself asks for. No row
    // holds <, > or &, so the two are equal here.
    QTest::addColumn<QString>("writtenText");
    QTest::addColumn<bool>("escaped");

    QTest::newRow("ordinary") << "$(HOME)/Tool/a b.txt"
                              << "$(HOME)/Tool/a b.txt" << false;
    // A backslash alone does not call for escaping. Records with such names stay unmarked and
    // readable as they are.
    QTest::newRow("backslash alone") << "\\"
                                     << "\\" << false;
    QTest::newRow("backslash in an ordinary name") << "$(HOME)/a\\b"
                                                   << "$(HOME)/a\\b" << false;
    // It looks like an escape but is not marked as one, so reading must leave the six characters
    // alone. The mark, not the look of the text, decides.
    QTest::newRow("escape-like text without control") << "a\\u0001b"
                                                      << "a\\u0001b" << false;
    // Tab and line feed are allowed in XML and come back from element text unchanged, so they need
    // no escape.
    QTest::newRow("tab and line feed") << "a\tb\nc"
                                       << "a\tb\nc" << false;
    // One character above U+FFFF takes two code units in a QString. A check that looks at each
    // unit alone would wrongly take the halves for unpaired surrogates.
    QTest::newRow("surrogate pair") << QString::fromUtf8("a\xF0\x9F\x98\x80") << QString::fromUtf8("a\xF0\x9F\x98\x80")
                                    << false;
    // The literal is split because a hex escape in C++ takes in all hex digits that follow:
    // written in one piece, the "b" would become part of the number.
    QTest::newRow("\\x01") << "a\x01"
                              "b"
                           << "a\\u0001b" << true;
    // An XML parser turns a carriage return into a line feed, so a raw one would come back as
    // another character.
    QTest::newRow("carriage return") << "a\rb"
                                     << "a\\u000db" << true;
    // Only the carriage return is escaped. Left raw, the pair would be read as a single line feed.
    QTest::newRow("carriage return, line feed") << "a\r\nb"
                                                << "a\\u000d\nb" << true;
    QTest::newRow("\\x1f") << "\x1f"
                              "z"
                           << "\\u001fz" << true;
    // Built from a QChar, as a string literal would end at the NUL and give an empty text.
    QTest::newRow("NUL") << QString(QChar(0)) << "\\u0000" << true;
    QTest::newRow("backslash beside a control") << "a\\\x01"
                                                << "a\\\\\\u0001" << true;
    // XML does not allow U+FFFE, not even as a character reference, so only an escape of our own
    // can carry it.
    QTest::newRow("U+FFFE") << QString(QChar(0xfffe)) << "\\ufffe" << true;
    // Half a surrogate pair has no UTF-8 form, and encoding it directly would lose its value.
    QTest::newRow("unpaired surrogate") << QString(QChar(0xd800)) + "z"
                                        << "\\ud800z" << true;
}

void tst_EventXml::textsKeepEveryCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, writtenText);
    QFETCH(bool, escaped);

    // Every text of every event holds the text; "{text}" comes last, as the
    // text may hold anything. In the status attribute the writer keeps tabs
    // and line feeds as references, which reading does not turn into blanks.
    const std::pair<const char *, const char *> shapes[] = {
            {"copyFile", "<copyFile><source{m}>{text}</source><dest{m}>{text}</dest></copyFile>"},
            {"createFolder", "<createFolder{m}>{text}</createFolder>"},
            {"createLink", "<createLink><source{m}>{text}</source><dest{m}>{text}</dest></createLink>"},
            {"deleteLink", "<deleteLink{m}>{text}</deleteLink>"},
            {"run",
             "<run><install status=\"{status}\"{sm}><command{m}>{text}</command><args{m}>{text}</args></install>"
             "<remove status=\"{status}\"{sm}><command{m}>{text}</command><args{m}>{text}</args></remove></run>"},
    };
    // The mark takes the leading blank with it, so an ordinary text leaves the tag exactly as it
    // would be without one.
    const QString marker = escaped ? QStringLiteral(" escaped=\"true\"") : QString();
    const QString statusMarker = escaped ? QStringLiteral(" statusEscaped=\"true\"") : QString();
    // An XML reader turns a raw tab or line feed in an attribute into a blank. For "a\tb\nc" the
    // attribute holds a&#9;b&#10;c, while the elements hold the text as it is. The copy is needed
    // because replace() changes the string it is called on.
    const QString writtenStatus = QString(writtenText).replace("\t", "&#9;").replace("\n", "&#10;");
    QHash<QString, QString> xmlFor;
    for (const auto &shape : shapes) {
        // The order matters: the marks and the status go in while the template is still known
        // text. "{m}" does not match inside "{sm}", as the brace is followed by another letter
        // there.
        xmlFor.insert(shape.first,
                      QString::fromLatin1(shape.second)
                              .replace("{m}", marker)
                              .replace("{sm}", statusMarker)
                              .replace("{status}", writtenStatus)
                              .replace("{text}", writtenText));
    }

    // These two events are made from the raw text and not by reading, so writing is checked
    // without relying on the reader. The false keeps expand off, as the shape has no such
    // attribute.
    QCOMPARE(written(CopyFileEvent(text, text, false)), xmlFor.value("copyFile"));
    QCOMPARE(written(CreateFolderEvent(text, CreateFolderEvent::RemoveOnUninstall)), xmlFor.value("createFolder"));

    // The order of a QHash is not fixed, which does no harm here as the shapes do not depend on
    // each other.
    for (auto it = xmlFor.constBegin(); it != xmlFor.constEnd(); ++it) {
        QString error;
        const std::unique_ptr<Event> event = readEvent(it.key(), it.value(), &error);
        QVERIFY2(event, qPrintable(it.key() + ": " + error));
        const QStringList eventTexts = texts(*event);
        // An empty list would make the loop below pass without comparing anything, so an event
        // class that texts() does not know has to fail here.
        QVERIFY(!eventTexts.isEmpty());
        for (const QString &eventText : eventTexts)
            QCOMPARE(eventText, text);
        // Reading and writing must agree on the mark as well as on the text: a value that was read
        // from an escaped text is escaped and marked again.
        QCOMPARE(written(*event), it.value());
    }
}

// The guiless main sets up a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_EventXml)
#include "tst_eventxml.moc"
