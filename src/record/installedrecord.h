#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class NoFollowFolders;
class Package;
struct stat;
class Product;
class QFile;

// The record of what is installed: written next to an icon and an
// uninstaller copy of the bundle, read back at the next start.
//
// What the record promises. At every moment of a run (between any two
// events, after a failure, a cancel, a kill or a full disk) the record on
// disk lists every file, folder and link that the product has placed and not
// yet removed, with the events that remove it. It holds what is on disk, not
// what the manifest offers now:
//
// - Each installed package is kept as it was installed: its version, its
//   events and the variables they expand with, at any depth of the tree, also
//   when it is no longer supported, and when the manifest no longer offers it
//   (an update then removes it). A package the run does not replace stays
//   recorded in its old form.
// - A package is recorded complete only when all its events succeeded. A
//   package whose install or removal failed or was cut short is recorded
//   "incomplete": uninstall removes what it lists, and the next run installs
//   it again.
// - It is written once, after the run. While a run that can be put back is
//   busy, its journal beside the record says what it changed; a run that
//   fails, is cancelled or killed is put back, and the record with it (see
//   RunJournal). An uninstall removes what it can: removing an entry that
//   is gone is done, and what fails stays recorded, incomplete.
// - Every write goes aside and is swapped in whole, so a full disk or a kill
//   during the write leaves the previous record as it was; a failed write is
//   logged as an error.
// - A record that cannot be read whole is never acted on.
//
// The record lives in its own product, `installedProduct`, which mirrors the
// file: the run updates it as packages are removed and installed, and that
// product is what is written.
//
// An InstalledRecord reads the record when the product is loaded; another
// serves each run, announcing what the run may place and writing what it
// did.
class InstalledRecord
{
public:
    // `product` is the product being installed, or, in uninstall mode, the
    // record itself.
    explicit InstalledRecord(Product *product);

    // Reads the record into the product's `installedProduct` and reconciles
    // the versions it holds with those offered. No record is no error;
    // throws a QString message for a record that cannot be read whole, and
    // then nothing is done with it.
    void read();
    // Opens the record at `recordPath` (or an uninstall's manifest, which is
    // a record) for reading, without following a link on the way below the
    // standard folders or at the record itself, and only when it and the
    // folders on its way are closed to other users. False when there is
    // none; throws the message that the record cannot be read.
    static bool open(const QString &recordPath, QFile &file);
    // The message that the record at `recordPath` cannot be read, and why.
    static QString unreadableMessage(const QString &recordPath, const QString &reason);
    // A record of the product's identity that lists nothing.
    static QByteArray emptyRecord(const Product *product);

    // Before the run changes anything: adds everything in `installs` to the
    // record product, not yet complete, each in `pendingUnits`.
    void announce(const QList<Package *> &installs, QHash<const Package *, Package *> &pendingUnits);
    // Then makes the record that the run writes if it does just that. It
    // only reads the packages and their events.
    void writeAnnouncedRecord();
    // What a run changed: nothing (it performed no event), exactly what it
    // announced, so that the announced bytes without their marks are the
    // record, or something else.
    enum class Changes { None, AsAnnounced, Other };
    // When the record goes because nothing is left to record: at once, or
    // (in a run that can be put back) once the run has committed, by
    // `removeRecord`.
    enum class RecordRemoval { Now, AfterCommit };
    // After the run: writes the record as the record product now stands, or
    // removes it with the icon and the uninstaller copy when nothing is left
    // to record.
    void update(Changes changes, RecordRemoval removal = RecordRemoval::Now);
    // Whether the record waits for `removeRecord`.
    bool isRemovalPending() const { return m_removalPending; }
    // Removes the record folder's files: the icon, the uninstaller copy, the
    // record and the lock, and the folders left empty.
    void removeRecord();

private:
    static QString writableByOthers(const QString &recordPath, NoFollowFolders &folders, int record,
                                    const struct stat &recordStatus);
    // The product that mirrors the record, created empty before a first
    // install; never null afterwards outside uninstall mode.
    Product *recordProduct();
    // Takes over the identity and variables of the product into the record
    // product, keeping old packages' expansions as they were, and notes the
    // packages the user declined.
    void updateRecordIdentity();
    // Adds a copy of `package` (installed, complete) to the record product,
    // below copies of its groups. `groupCopies` remembers the copies found
    // or made, by their parent in the record and their id: a product of
    // many groups would otherwise search them for every package.
    using GroupCopies = QHash<QPair<const Package *, QString>, Package *>;
    Package *addRecordUnit(const Package *package, GroupCopies &groupCopies);
    bool saveRecord(const QByteArray &xml);
    // The icon and the uninstaller copy; `onlyMissing` when the run changed
    // nothing, so that a repeated run leaves them untouched unless they are
    // gone or no longer wholly ours. True when something was copied (in a
    // dry run, logged), which the run's sync may not have covered.
    bool copyRecordFiles(bool onlyMissing = false);

    Product *const m_product;
    bool m_recordFilesCopied = false;
    bool m_removalPending = false;
    // The record written before the run, and the mark its packages carry
    // while they are being installed.
    QByteArray m_announcedRecord;
    QByteArray m_announcedMark;
};
