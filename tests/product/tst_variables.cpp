/*
 * Checks how $(Name) references are replaced by values from a fixed table, with unknown ones
 * either kept or dropped. expand() runs once per row of expand_data(), passes a lookup into
 * machine and compares the whole resulting text.
 */
#include <QtTest>

#include "product/variables.h"

using VariableTable = QHash<QString, QString>;
Q_DECLARE_METATYPE(VariableTable)

class tst_Variables : public QObject
{
    Q_OBJECT

private slots:
    void expand_data();
    void expand();
};

// Self refers to itself, and Ping and Pong to each other, to check that expansion ends on a cycle.
// Empty is present but has no text, which must count as unknown.
static const VariableTable machine{
    {"ProgramFiles", "/Applications"},
    {"HOME", "/Users/kim"},
    {"DesktopFolder", "$(HOME)/Desktop"},
    {"x64", "true"},
    {"Empty", ""},
    {"WithUnknown", "$(Nope)/x"},
    {"Self", "a$(Self)b"},
    {"PingPong", "<$(Ping)>"},
    {"Ping", "p$(Pong)"},
    {"Pong", "q$(Ping)"},
    {"Twice", "$(HOME)$(HOME)"},
    {"Dollar", "$(HOME"},
};

void tst_Variables::expand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dropUnknown");
    QTest::addColumn<QString>("expanded");

    QTest::newRow("plain reference") << "$(ProgramFiles)/Tool" << false << "/Applications/Tool";
    QTest::newRow("value's own reference") << "$(DesktopFolder)" << false << "/Users/kim/Desktop";
    QTest::newRow("truth value") << "$(x64)" << false << "true";
    QTest::newRow("no references") << "/usr/share" << true << "/usr/share";
    QTest::newRow("price") << "costs $5" << true << "costs $5";
    QTest::newRow("trailing dollar") << "end$" << true << "end$";
    // Without a closing parenthesis there is no reference, so even dropUnknown leaves the text
    // alone.
    QTest::newRow("unclosed reference") << "$(HOME/x" << true << "$(HOME/x";
    QTest::newRow("empty name kept") << "a$()b" << false << "a$()b";
    QTest::newRow("empty name dropped") << "a$()b" << true << "ab";
    QTest::newRow("unknown kept") << "$(Nope)/file" << false << "$(Nope)/file";
    QTest::newRow("unknown dropped") << "$(Nope)/file" << true << "/file";
    QTest::newRow("names are case-sensitive") << "$(home)" << false << "$(home)";
    QTest::newRow("empty value counts as unknown") << "[$(Empty)]" << false << "[$(Empty)]";
    QTest::newRow("empty value dropped") << "[$(Empty)]" << true << "[]";
    QTest::newRow("unknown inside a value is kept") << "$(WithUnknown)" << false << "$(Nope)/x";
    QTest::newRow("unknown inside a value is dropped") << "$(WithUnknown)" << true << "/x";
    QTest::newRow("nested name ends at first parenthesis") << "$(A$(HOME))" << false << "$(A$(HOME))";
    // The name is A$(HOME, up to the first closing parenthesis, so the second one is left over as
    // plain text.
    QTest::newRow("nested name dropped up to first parenthesis") << "$(A$(HOME))!" << true << ")!";
    // The value $(HOME and the text's spare parenthesis meet as $(HOME), which must not be
    // expanded to /Users/kim.
    QTest::newRow("inserted text is not scanned again") << "$(Dollar))" << false << "$(HOME)";
    QTest::newRow("several references") << "$(HOME):$(Twice)" << false << "/Users/kim:/Users/kim/Users/kim";
    QTest::newRow("dropped reference then a known one") << "$(Nope)$(HOME)" << true << "/Users/kim";
    QTest::newRow("self reference kept") << "$(Self)" << false << "a$(Self)b";
    QTest::newRow("self reference dropped") << "$(Self)" << true << "ab";
    QTest::newRow("cycle through two variables") << "$(PingPong)" << false << "<pq$(Ping)>";
    // The angle brackets come from PingPong, p from Ping and q from Pong; the reference back to
    // Ping is then dropped, leaving <pq>.
    QTest::newRow("cycle through two variables dropped") << "$(PingPong)" << true << "<pq>";
}

void tst_Variables::expand()
{
    QFETCH(QString, text);
    QFETCH(bool, dropUnknown);
    QFETCH(QString, expanded);

    // A name missing from the table gives an empty string, so the lookup needs no failure case.
    const auto lookup = [](const QString &name) { return machine.value(name); };
    QCOMPARE(expandVariableReferences(text, dropUnknown, lookup), expanded);
}

QTEST_APPLESS_MAIN(tst_Variables)
#include "tst_variables.moc"
