/*
 * Drives the wizard's component page through real widgets and checks its tree, check boxes and
 * labels against the packages behind them. Small helpers build manifest text; a test may first
 * write a record of what is installed, then openWizard loads the manifest into the fixture's
 * product and shows a wizard on it. From there the tests click, press keys or set check states and
 * compare items with packages. Fixture and wizard are made anew for each test and data row.
 */
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "files/filehandler.h"
#include "log/loghandler.h"
#include "wizard/componentpage.h"
#include "wizard/installwizard.h"
#include "wizardfixture.h"

namespace {

// Holds a place for the package id, so that each package built with it creates a folder of its
// own, such as Demo/g1 for g1.
const char folderEvent[] = "<events><createFolder>$(ProgramFiles)/Demo/%1</createFolder></events>";

QString package(const QString &id, const QString &name, const QString &attributes = QString(),
                const QString &inner = QString())
{
    // The id goes into the event text first, by its own arg call. The outer call then fills its
    // five places in one pass, so a percent sign and digit inside an argument would stay as they
    // are.
    return QStringLiteral("<package id=\"%1\" name=\"%2\" %3>%4%5</package>\n")
            .arg(id, name, attributes, inner, QString::fromLatin1(folderEvent).arg(id));
}

QString group(const QString &id, const QString &name, const QString &children)
{
    return QStringLiteral("<package id=\"%1\" name=\"%2\">%3</package>\n").arg(id, name, children);
}

// Base is required; Plugin, Extra and Auto need Core; Auto is selected
// automatically; Hidden and Other Platform are never shown.
QString catalogue(const QString &coreVersion = QStringLiteral("1.0"))
{
    return package("base", "Base", "required=\"true\"")
            + package("core", "Core", QStringLiteral("version=\"%1\"").arg(coreVersion))
            + package("plugin", "Plugin", "version=\"1.0\"", "<dependency>core</dependency>")
            + package("extra", "Extra", QString(), "<dependency>core</dependency>")
            + package("auto", "Auto", "auto=\"true\"", "<dependency>core</dependency>")
            + group("group", "Group", package("g1", "Group One") + package("g2", "Group Two"))
            + package("hidden", "Hidden", "visible=\"false\"")
            + package("other", "Other Platform", QString(), "<supported>false</supported>");
}

// A package whose install size the test chooses.
class SizedPackage : public Package
{
public:
    explicit SizedPackage(qint64 size)
        : m_size(size)
    {
    }
    qint64 installSize() const override { return m_size; }

private:
    qint64 m_size;
};

// Clicks the item's check box, as the user does.
void clickCheckBox(QTreeWidgetItem *item)
{
    // The tree has no call that tells where a check box is, so the view's style option is rebuilt
    // and the style asked for the indicator's rectangle. visualItemRect is in viewport
    // coordinates, hence the click on the viewport; it is empty for an item that is not visible,
    // so a child can be clicked only while its group is expanded.
    QTreeWidget *tree = item->treeWidget();
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.widget = tree;
    option.rect = tree->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text(0);
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

bool isGreyed(const QTreeWidgetItem *item)
{
    return !(item->flags() & Qt::ItemIsEnabled);
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, and a slot ending
// in _data supplies the rows for the test it is named after.
class tst_ComponentPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void treeShowsSupportedVisiblePackages();
    void checkBoxesFollowDependencies();
    void activation_data();
    void activation();
    void installedState_data();
    void installedState();
    void columnsFitTheNames_data();
    void columnsFitTheNames();
    void groupWithInstalledChildHasNoCheckBox();
    void installedPackagesAreChosenToInstallAgain();
    void sizeTexts_data();
    void sizeTexts();
    void uninstallModeListsInstalledPackagesChecked();
    void helpLink_data();
    void helpLink();

private:
    // Loads the manifest and opens the wizard on the component page.
    void openWizard(const QString &manifest, bool uninstallMode = false);
    QTreeWidget *tree() const { return page()->tree(); }
    ComponentPage *page() const
    {
        return static_cast<ComponentPage *>(m_wizard->pageByName(QStringLiteral("components")));
    }
    // Looked up by name at each call, and null when the tree has no such item: the uninstall test
    // relies on that.
    PackageItem *item(const QString &name) const { return itemNamed(tree(), name); }

    FileHandler m_fileHandler;
    LogHandler m_logHandler;
    std::unique_ptr<WizardFixture> m_fixture;
    // Declared after the fixture, so it is also destroyed first: the wizard is given a plain
    // pointer to the fixture's product.
    std::unique_ptr<InstallWizard> m_wizard;
};

void tst_ComponentPage::initTestCase()
{
    // A failure here makes Qt Test skip all the tests, so none runs without the sandbox.
    QVERIFY2(!WizardFixture::clearedSystemRoot().isEmpty(), "INSTALLER_SYSTEM_ROOT must name the test's sandbox");
}

void tst_ComponentPage::init()
{
    WizardFixture::clearedSystemRoot();
    m_fixture = std::make_unique<WizardFixture>();
    QVERIFY2(m_fixture->dir.isValid(), qPrintable(m_fixture->dir.errorString()));
}

void tst_ComponentPage::cleanup()
{
    // The wizard goes before the product it was built on. Any window still left then was leaked by
    // the test.
    m_wizard.reset();
    m_fixture.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_ComponentPage::openWizard(const QString &manifest, bool uninstallMode)
{
    QVERIFY(m_fixture->load(manifest, uninstallMode));
    // The mode is switched after loading and before the wizard is built, so the page sees the
    // uninstall selection from the start.
    if (uninstallMode)
        m_fixture->product->beginUninstall();
    m_wizard = std::make_unique<InstallWizard>(m_fixture->product.get(), true);
    m_wizard->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_wizard.get()));
    QCOMPARE(m_wizard->currentPage(), page());
}

void tst_ComponentPage::treeShowsSupportedVisiblePackages()
{
    openWizard(WizardFixture::manifest(catalogue()));

    QStringList topLevel;
    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
        topLevel.append(tree()->topLevelItem(i)->text(0));
    // In the order of the names, whatever the manifest's order.
    QCOMPARE(topLevel, (QStringList{"Auto", "Base", "Core", "Extra", "Group", "Plugin"}));
    QTreeWidgetItem *groupItem = item("Group");
    QCOMPARE(groupItem->childCount(), 2);
    QCOMPARE(groupItem->child(1)->text(0), QStringLiteral("Group Two"));
    QVERIFY(groupItem->isExpanded());
    QCOMPARE(tree()->columnCount(), 2);
    QVERIFY(tree()->isHeaderHidden());
    QVERIFY(!(item("Core")->flags() & Qt::ItemIsSelectable));
    QCOMPARE(item("Core")->package()->id(), QStringLiteral("core"));
}

// The check boxes are the packages' selection: what a package needs is
// checked and locked while anything checked needs it, and released with the
// last package that needs it.
void tst_ComponentPage::checkBoxesFollowDependencies()
{
    openWizard(WizardFixture::manifest(catalogue()));
    const auto toggle = [this](const QString &name) { clickCheckBox(item(name)); };

    // Base and Auto are locked before any click, yet Auto's need for Core neither checks nor locks
    // Core.
    QCOMPARE(item("Base")->checkState(0), Qt::Checked);
    QVERIFY(isGreyed(item("Base")));
    QVERIFY(isGreyed(item("Auto")));
    QCOMPARE(item("Core")->checkState(0), Qt::Unchecked);
    QVERIFY(!isGreyed(item("Core")));

    toggle("Plugin");
    QCOMPARE(item("Plugin")->checkState(0), Qt::Checked);
    QVERIFY(item("Plugin")->package()->isEnabled());
    QCOMPARE(item("Core")->checkState(0), Qt::Checked);
    QVERIFY(item("Core")->package()->isEnabled());
    QVERIFY(isGreyed(item("Core")));

    // A greyed box does not give way to the user.
    toggle("Core");
    QCOMPARE(item("Core")->checkState(0), Qt::Checked);

    // Now Plugin and Extra both need Core. Dropping Plugin leaves Extra, so Core stays checked and
    // locked.
    toggle("Extra");
    toggle("Plugin");
    QCOMPARE(item("Plugin")->checkState(0), Qt::Unchecked);
    QCOMPARE(item("Core")->checkState(0), Qt::Checked);
    QVERIFY(isGreyed(item("Core")));

    // With Extra gone, nothing checked needs Core. It was checked only by way of its dependants,
    // so it loses its check as well as its lock.
    toggle("Extra");
    QCOMPARE(item("Core")->checkState(0), Qt::Unchecked);
    QVERIFY(!item("Core")->package()->isEnabled());
    QVERIFY(!isGreyed(item("Core")));

    // A group's box selects its children, and follows them.
    item("Group")->setCheckState(0, Qt::Checked);
    QCOMPARE(item("Group One")->checkState(0), Qt::Checked);
    QCOMPARE(item("Group Two")->checkState(0), Qt::Checked);
    toggle("Group One");
    toggle("Group Two");
    QCOMPARE(item("Group")->checkState(0), Qt::Unchecked);
}

void tst_ComponentPage::activation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("preselected"); // checked before, so it may lock `name`
    QTest::addColumn<bool>("byDoubleClick"); // else by the Enter key
    QTest::addColumn<bool>("toggles");

    QTest::newRow("double-click on a leaf") << "Core" << QString() << true << true;
    QTest::newRow("Enter on a leaf") << "Plugin" << QString() << false << true;
    QTest::newRow("double-click on a checked leaf") << "Plugin"
                                                    << "Plugin" << true << true;
    QTest::newRow("double-click on a group") << "Group" << QString() << true << false;
    QTest::newRow("Enter on a group") << "Group" << QString() << false << false;
    QTest::newRow("double-click on a required package") << "Base" << QString() << true << false;
    QTest::newRow("Enter on an automatic package") << "Auto" << QString() << false << false;
    // Extra pulls Core in and locks it, so the same double-click that toggles Core in the first
    // row does nothing here.
    QTest::newRow("double-click on a needed package") << "Core"
                                                      << "Extra" << true << false;
}

void tst_ComponentPage::activation()
{
    QFETCH(QString, name);
    QFETCH(QString, preselected);
    QFETCH(bool, byDoubleClick);
    QFETCH(bool, toggles);

    openWizard(WizardFixture::manifest(catalogue()));
    if (!preselected.isEmpty())
        item(preselected)->setCheckState(0, Qt::Checked);
    const Package *target = item(name)->package();
    const bool before = target->isEnabled();

    if (byDoubleClick) {
        // Aims at the middle of the row rather than at the check box, so that activation does the
        // toggling and not a click on the box.
        const QRect rect = tree()->visualItemRect(item(name));
        QVERIFY(!rect.isEmpty());
        // What a real double-click delivers: press, release, double-click, release.
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    } else {
        tree()->setCurrentItem(item(name));
        QTest::keyClick(tree(), Qt::Key_Return);
    }
    QCOMPARE(target->isEnabled(), toggles ? !before : before);
    QCOMPARE(item(name)->checkState(0), target->isEnabled() ? Qt::Checked : Qt::Unchecked);
    // The key stays with the tree: it does not also press a wizard button.
    QVERIFY(m_wizard->isVisible());
    QCOMPARE(m_wizard->currentPage(), page());
}

void tst_ComponentPage::installedState_data()
{
    QTest::addColumn<QString>("coreVersion");
    QTest::addColumn<QString>("text");

    // The record holds 1.0 in each row. Against it 1.0.1 counts as newer, while 0.9 is not offered
    // as a change and reads like the same version.
    QTest::newRow("same version") << "1.0"
                                  << "Installed";
    QTest::newRow("newer version offered") << "1.0.1"
                                           << "Upgrade";
    QTest::newRow("older version offered") << "0.9"
                                           << "Installed";
}

void tst_ComponentPage::installedState()
{
    QFETCH(QString, coreVersion);
    QFETCH(QString, text);

    // The record is itself a manifest whose packages are marked installed. It has to be there
    // before openWizard loads the product.
    QVERIFY(WizardFixture::writeRecord(
            WizardFixture::manifest(package("core", "Core", "version=\"1.0\" installed=\"true\""))));
    openWizard(WizardFixture::manifest(catalogue(coreVersion)));

    PackageItem *core = item("Core");
    QVERIFY(core->package()->isInstalled());
    QCOMPARE(core->text(1), text);
    QVERIFY(core->font(0).bold());
    QVERIFY(!core->font(1).bold());

    // Packages the record does not name are offered as new.
    QVERIFY(item("Plugin")->text(1).isEmpty());
    QVERIFY(!item("Plugin")->font(0).bold());
}

// Names are not cut while the tree has room: the second column takes only
// what its texts need, nothing while there are none.
void tst_ComponentPage::columnsFitTheNames_data()
{
    QTest::addColumn<bool>("withState");
    QTest::newRow("no state texts") << false;
    QTest::newRow("an installed package") << true;
}

void tst_ComponentPage::columnsFitTheNames()
{
    QFETCH(bool, withState);

    const QString longName = QStringLiteral("A component with a name long enough to need most of the row");
    if (withState) {
        QVERIFY(WizardFixture::writeRecord(
                WizardFixture::manifest(package("core", "Core", "version=\"1.0\" installed=\"true\""))));
    }
    openWizard(WizardFixture::manifest(catalogue() + package("long", longName)));
    // Room enough for the long name: it is shown whole, with nothing to
    // scroll.
    m_wizard->resize(1200, m_wizard->height());
    // The resize reaches the tree through the event loop, so the width is polled. Asking for 1000
    // leaves 200 pixels for whatever surrounds the tree.
    QTRY_VERIFY(tree()->viewport()->width() > 1000);
    QTreeWidget *view = tree();
    const int room = view->viewport()->width();
    // QTreeView declares sizeHintForColumn protected, QAbstractItemView public: calling through
    // the base class still reaches the tree's own version.
    const int needed = static_cast<QAbstractItemView *>(view)->sizeHintForColumn(0);
    QVERIFY(view->columnWidth(0) >= needed);
    // Makes sure the name is long enough for the last step, where a window 300 wide has to be too
    // narrow for it.
    QVERIFY(needed > 400);
    if (withState) {
        QVERIFY(view->columnWidth(1) >= view->fontMetrics().horizontalAdvance(QStringLiteral("Installed")));
        // The names get all that the state column leaves, with no gap and no overhang: the two
        // widths add up to the viewport's.
        QCOMPARE(view->columnWidth(0) + view->columnWidth(1), room);
    } else {
        QCOMPARE(view->columnWidth(1), 0);
        QCOMPARE(view->columnWidth(0), room);
    }
    // Too narrow, the names keep the width they need and the view scrolls.
    m_wizard->resize(300, m_wizard->height());
    QTRY_VERIFY(tree()->viewport()->width() < needed);
    QVERIFY(view->columnWidth(0) >= needed);
}

void tst_ComponentPage::groupWithInstalledChildHasNoCheckBox()
{
    QVERIFY(WizardFixture::writeRecord(
            WizardFixture::manifest(group("group", "Group", package("g1", "Group One", "installed=\"true\"")))));
    openWizard(WizardFixture::manifest(catalogue()));

    // checkState would return Unchecked for an item without a box too, so the test asks for the
    // data behind it: an invalid value means that no box is drawn.
    QVERIFY(!item("Group")->data(0, Qt::CheckStateRole).isValid());
    QVERIFY(item("Group One")->data(0, Qt::CheckStateRole).isValid());
    QVERIFY(item("Group Two")->data(0, Qt::CheckStateRole).isValid());
    QCOMPARE(item("Group One")->text(1), QStringLiteral("Installed"));
    // Without an installed child a group keeps its box.
    QVERIFY(item("Core")->data(0, Qt::CheckStateRole).isValid());
}

// Installed as offered, a package starts unticked, also when it is
// required or needed by a ticked one, and ticking it installs it again.
void tst_ComponentPage::installedPackagesAreChosenToInstallAgain()
{
    // Both records match what the catalogue offers, Core by its version 1.0 and Base with no
    // version on either side, so neither is an upgrade.
    QVERIFY(WizardFixture::writeRecord(
            WizardFixture::manifest(package("base", "Base", "required=\"true\" installed=\"true\"")
                                    + package("core", "Core", "version=\"1.0\" installed=\"true\""))));
    openWizard(WizardFixture::manifest(catalogue()));
    const auto names = [this] {
        QStringList names;
        for (const Package *package : m_fixture->product->runPackages())
            names.append(package->name());
        names.sort();
        return names;
    };

    // Plugin needs Core, but the installed Core already meets that: it is neither ticked nor
    // locked, and the run holds Plugin alone.
    clickCheckBox(item("Plugin"));
    QCOMPARE(item("Plugin")->checkState(0), Qt::Checked);
    for (const QString name : {"Base", "Core"}) {
        QCOMPARE(item(name)->checkState(0), Qt::Unchecked);
        QVERIFY2(!isGreyed(item(name)), qPrintable(name));
    }
    QCOMPARE(names(), QStringList{"Plugin"});

    clickCheckBox(item("Base"));
    clickCheckBox(item("Core"));
    QCOMPARE(item("Base")->checkState(0), Qt::Checked);
    QCOMPARE(item("Core")->checkState(0), Qt::Checked);
    QCOMPARE(names(), QStringList({"Base", "Core", "Plugin"}));
}

void tst_ComponentPage::sizeTexts_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");

    // Sizes below 524288 bytes, half of 1024 times 1024, are given in KB and larger ones in MB,
    // with one decimal. 524287 / 1024 is 511.999, which rounds to 512.0; 1000 / 1024 is 0.977 and
    // gives 1.0; zero gives no text.
    QTest::newRow("just under half a megabyte") << qint64(524287) << "512.0 KB";
    QTest::newRow("half a megabyte") << qint64(524288) << "0.5 MB";
    QTest::newRow("a thousand bytes") << qint64(1000) << "1.0 KB";
    QTest::newRow("nothing") << qint64(0) << "";
    // The first factor is a qint64, so the product does not overflow an int. Its 5368709120 bytes
    // stay in MB, the largest unit in these rows.
    QTest::newRow("several gigabytes") << qint64(5) * 1024 * 1024 * 1024 << "5120.0 MB";
}

void tst_ComponentPage::sizeTexts()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);

    // Does not use openWizard, because the sized package has to join the product between loading
    // and building the wizard.
    QVERIFY(m_fixture->load(WizardFixture::manifest(package("core", "Core"))));
    auto *sized = new SizedPackage(size);
    sized->setId(QStringLiteral("sized"));
    sized->setName(QStringLiteral("Sized"));
    m_fixture->product->appendChild(sized);
    m_wizard = std::make_unique<InstallWizard>(m_fixture->product.get(), true);

    QCOMPARE(item("Sized")->text(1), text);
    QVERIFY(item("Core")->text(1).isEmpty());
    // The total follows the choices but is never shown.
    auto *sizeLabel = page()->findChild<QLabel *>(QStringLiteral("sizeLabel"));
    // Only Core is ticked, so the total is zero even in the row of several gigabytes; unlike an
    // item's text, it is written out at zero.
    item("Core")->setCheckState(0, Qt::Checked);
    QCOMPARE(sizeLabel->text(), QStringLiteral("Total Install Size: 0.0 MB"));
    QVERIFY(sizeLabel->isHidden());
}

// In uninstall mode a check means "remove", and the uninstall starts with
// every package deselected: every box starts checked.
void tst_ComponentPage::uninstallModeListsInstalledPackagesChecked()
{
    // No record is written: the manifest carries the installed marks itself. Extra has none and is
    // left out of the tree.
    openWizard(WizardFixture::manifest(
                       package("core", "Core", "installed=\"true\"")
                               + package("plugin", "Plugin", "installed=\"true\"", "<dependency>core</dependency>")
                               + package("extra", "Extra"),
                       "https://korvanel.example/help"),
               true);

    QCOMPARE(tree()->topLevelItemCount(), 2);
    QCOMPARE(tree()->columnCount(), 1);
    QVERIFY(page()->findChild<QLabel *>(QStringLiteral("hostLabel"))->isHidden());
    QVERIFY(!item("Extra"));
    for (const QString &name : {QStringLiteral("Core"), QStringLiteral("Plugin")}) {
        QCOMPARE(item(name)->checkState(0), Qt::Checked);
        // The selection is turned round here: a checked box stands for a package that is not
        // enabled, one to be removed.
        QVERIFY(!item(name)->package()->isEnabled());
        QVERIFY(item(name)->font(0).bold());
    }

    // Keeping Plugin keeps what it needs; removing Core removes what needs it.
    item("Plugin")->setCheckState(0, Qt::Unchecked);
    QVERIFY(item("Plugin")->package()->isEnabled());
    QCOMPARE(item("Core")->checkState(0), Qt::Unchecked);
    // Unlike in install mode, a needed package is not locked. The user may check it again, and
    // that takes its dependants along.
    QVERIFY(!isGreyed(item("Core")));
    item("Core")->setCheckState(0, Qt::Checked);
    QCOMPARE(item("Plugin")->checkState(0), Qt::Checked);
    QVERIFY(!item("Plugin")->package()->isEnabled());
}

void tst_ComponentPage::helpLink_data()
{
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("text"); // null: the label is hidden

    QTest::newRow("no help address") << QString() << QString();
    QTest::newRow("empty help address") << "" << QString();
    QTest::newRow("help address")
            << "https://korvanel.example/help"
            << "Click <a href='https://korvanel.example/help'>here</a> if you do not see your host.";
    // In the manifest the angle brackets are escaped and the apostrophe is not. Reading the XML
    // undoes the escapes; the label's text must have them back, and the apostrophe as a character
    // reference too, since apostrophes enclose the link's address.
    QTest::newRow("quote cannot end the link")
            << "https://korvanel.example/'&gt;&lt;b&gt;bold"
            << "Click <a href='https://korvanel.example/&#39;&gt;&lt;b&gt;bold'>here</a> if you do not see your host.";
}

void tst_ComponentPage::helpLink()
{
    QFETCH(QString, help);
    QFETCH(QString, text);

    openWizard(WizardFixture::manifest(package("core", "Core"), help));
    auto *label = page()->findChild<QLabel *>(QStringLiteral("hostLabel"));
    QVERIFY(label);
    QCOMPARE(label->isHidden(), text.isNull());
    if (!text.isNull()) {
        QCOMPARE(label->text(), text);
        QVERIFY(label->openExternalLinks());
        QVERIFY(label->isVisible());
    }
}

// Supplies a main with a QApplication. The moc output is included below because the Q_OBJECT class
// is declared in a source file.
QTEST_MAIN(tst_ComponentPage)
#include "tst_componentpage.moc"
