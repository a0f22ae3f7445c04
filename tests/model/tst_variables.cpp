/*
 * Checks how $(Name) references in a text are replaced by looked-up values, which names are
 * reported as left in place, and where expansion stops. Each test slot runs once for every row its
 * _data slot adds. The expansion and name tests read the shared machine table through a lookup
 * lambda, while the limit tests build tables of their own and hand them over as a column.
 */
#include <QtTest>

#include "manifestfixture.h"
#include "model/variables.h"

using VariableTable = QHash<QString, QString>;
// The alias keeps the comma of QHash<QString, QString> out of the macro, which takes a single
// argument.
Q_DECLARE_METATYPE(VariableTable)

class tst_Variables : public QObject
{
    Q_OBJECT

private slots:
    void expand_data();
    void expand();
    void unexpandedNames_data();
    void unexpandedNames();
    void limits_data();
    void limits();
};

// For an absent name value() gives an empty string, and Empty gives one too, so both count as
// unknown. Ping and Pong refer to each other; PingPong leads into that cycle without being part of
// it. Dollar ends in an unclosed reference.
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
    // The name runs to the first closing parenthesis, so here it is A$(HOME, which is unknown.
    // Kept, the text stays as it was; dropped, as in the next row, only the second parenthesis and
    // what follows it remain.
    QTest::newRow("nested name ends at first parenthesis") << "$(A$(HOME))" << false << "$(A$(HOME))";
    QTest::newRow("nested name dropped up to first parenthesis") << "$(A$(HOME))!" << true << ")!";
    // Dollar gives $(HOME and the text's own second parenthesis follows it, so the result looks
    // like a reference but must stay unexpanded.
    QTest::newRow("inserted text is not scanned again") << "$(Dollar))" << false << "$(HOME)";
    QTest::newRow("several references") << "$(HOME):$(Twice)" << false << "/Users/kim:/Users/kim/Users/kim";
    QTest::newRow("dropped reference then a known one") << "$(Nope)$(HOME)" << true << "/Users/kim";
    // While Self is being expanded, a reference to it inside its value counts as unknown, so the
    // value is inserted once and the inner reference is kept or dropped.
    QTest::newRow("self reference kept") << "$(Self)" << false << "a$(Self)b";
    QTest::newRow("self reference dropped") << "$(Self)" << true << "ab";
    QTest::newRow("cycle through two variables") << "$(PingPong)" << false << "<pq$(Ping)>";
    QTest::newRow("cycle through two variables dropped") << "$(PingPong)" << true << "<pq>";
}

void tst_Variables::expand()
{
    QFETCH(QString, text);
    QFETCH(bool, dropUnknown);
    QFETCH(QString, expanded);

    const auto lookup = [](const QString &name) { return machine.value(name); };
    QCOMPARE(expandVariableReferences(text, dropUnknown, lookup), expanded);
}

void tst_Variables::unexpandedNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("all known") << "$(DesktopFolder)/$(x64)" << QStringList();
    QTest::newRow("misspelt, in order") << "$(ProgramFile)/$(HOME)/$(home)" << QStringList{"ProgramFile", "home"};
    // Empty is reported although the table has it, and $() is reported as an empty name.
    QTest::newRow("empty value and empty name") << "$(Empty)$()" << QStringList{"Empty", ""};
    QTest::newRow("unknown inside a value") << "$(WithUnknown)" << QStringList{"Nope"};
    QTest::newRow("cycle") << "$(Self)" << QStringList{"Self"};
    QTest::newRow("not a reference") << "$5 $(HOME/x" << QStringList();
}

// The references kept because they have no value are named to the caller,
// also those inside values; dropped ones are not.
void tst_Variables::unexpandedNames()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);

    const auto lookup = [](const QString &name) { return machine.value(name); };
    QStringList unexpanded;
    expandVariableReferences(text, false, lookup, &unexpanded);
    QCOMPARE(unexpanded, names);
    unexpanded.clear();
    expandVariableReferences(text, true, lookup, &unexpanded);
    QCOMPARE(unexpanded, QStringList());
}

// A row with a message expects expandedLength 0, since the throwing call never assigns the result
// in limits().
void tst_Variables::limits_data()
{
    QTest::addColumn<VariableTable>("variables");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expandedLength");
    QTest::addColumn<QString>("message");

    const QString tooLong = "Expanding the variables in \"%1\" would add more than 1 MiB of text.";
    const QString tooDeep = "The variables in \"%1\" refer to each other more than 64 levels deep.";
    // V0 = $(V1)$(V1), V1 = $(V2)$(V2), ...: the text doubles at every level.
    const auto doubling = [](int levels) {
        VariableTable table;
        for (int level = 0; level < levels; ++level)
            table.insert(QString("V%1").arg(level), QString("$(V%1)$(V%1)").arg(level + 1));
        table.insert(QString("V%1").arg(levels), "x");
        return table;
    };
    // C0 = $(C1), C1 = $(C2), ...: `levels` + 1 values nested.
    const auto chain = [](int levels) {
        VariableTable table;
        for (int level = 0; level < levels; ++level)
            table.insert(QString("C%1").arg(level), QString("$(C%1)").arg(level + 1));
        table.insert(QString("C%1").arg(levels), "end");
        return table;
    };
    const int mebibyte = 1024 * 1024;
    // Two blocks and a pad grow "$(Block)$(Block)$(Pad)" by exactly 1 MiB.
    const VariableTable block{
            {"Block", QString(mebibyte / 2, 'b')}, {"Pad", QString(22, 'p')}, {"Paw", QString(23, 'p')}};

    // Twenty doublings of one x give 2^20 = 1048576 characters. The reference itself takes 5, so
    // the growth stays just below the limit.
    QTest::newRow("doubling up to 1 MiB") << doubling(20) << "$(V0)" << mebibyte << QString();
    QTest::newRow("doubling past 1 MiB") << doubling(21) << "$(V0)" << 0 << tooLong.arg("$(V0)");
    // V0 to V60 nest 61 deep, within the 64 levels, so it is the length limit that must stop this
    // one, long before 2^60 characters are built.
    QTest::newRow("doubling without end is stopped early") << doubling(60) << "$(V0)/x" << 0 << tooLong.arg("$(V0)/x");
    // The text is 8 + 8 + 6 = 22 characters and expands to 2 * 524288 + 22, so the 22 of Pad
    // cancel the text's own length. Paw is one longer and tips the next row over the limit.
    QTest::newRow("growth of exactly 1 MiB") << block << "$(Block)$(Block)$(Pad)" << mebibyte + 22 << QString();
    QTest::newRow("one byte more") << block << "$(Block)$(Block)$(Paw)" << 0 << tooLong.arg("$(Block)$(Block)$(Paw)");
    QTest::newRow("a long text itself may grow by 1 MiB")
            << block << QString(3 * mebibyte, 't') + "$(Block)" << 3 * mebibyte + mebibyte / 2 << QString();
    // The message quotes the first 100 characters, 5 of $(V0) and 95 of the y run, then adds three
    // dots.
    QTest::newRow("message shows the start of a long text")
            << doubling(22) << "$(V0)" + QString(200, 'y') << 0 << tooLong.arg("$(V0)" + QString(95, 'y') + "...");
    // chain(63) holds C0 to C63, which is 64 nested values and still allowed; the result is the 3
    // characters of end.
    QTest::newRow("values nested 64 deep") << chain(63) << "$(C0)" << 3 << QString();
    QTest::newRow("values nested 65 deep") << chain(64) << "$(C0)" << 0 << tooDeep.arg("$(C0)");
    QTest::newRow("a chain of thousands") << chain(20000) << "$(C0)" << 0 << tooDeep.arg("$(C0)");
}

// A text expands to at most 1 MiB more than it is, and values nest at most
// 64 deep; past either the expansion stops with a message.
void tst_Variables::limits()
{
    QFETCH(VariableTable, variables);
    QFETCH(QString, text);
    QFETCH(int, expandedLength);
    QFETCH(QString, message);

    // No row has an unknown name, so keeping and dropping must give the same result and the same
    // message.
    for (const bool dropUnknown : {false, true}) {
        QString expanded;
        const QString thrown = thrownMessage([&] {
            expanded = expandVariableReferences(text, dropUnknown,
                                                [&](const QString &name) { return variables.value(name); });
        });
        QCOMPARE(thrown, message);
        QCOMPARE(expanded.size(), expandedLength);
    }
}

QTEST_APPLESS_MAIN(tst_Variables)
#include "tst_variables.moc"
