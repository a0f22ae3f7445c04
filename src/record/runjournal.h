#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "files/setaside.h"

// The journal of a run that can be put back, "install.journal" beside the
// record, under the run lock. Before the run changes anything it holds the
// places the run may change, each with what lay there (by identity, never
// by time), and the record as it was (a second name of it,
// "install.xml.before": records are replaced whole, never written over, so
// that name keeps its bytes and times for free). It is written aside,
// synced and put in place whole. Then, each before it happens and synced,
// the steps that the disk cannot tell afterwards: a place the run did not
// foresee, a user's entry moved aside, a command run (as the command that
// undoes it). What the run moves aside of the product's has a name made of
// the run's token and the place's number, so finding it needs no note.
//
// A good run marks the journal committed, deletes what it moved aside and
// removes the journal. A failed or cancelled one is put back from it, and
// so is one that a kill stopped, by the next run of the product, before it
// does anything else.
class RunJournal : public SetAside
{
public:
    // A command that undoes one the run ran: the remove command of a
    // package it installed, or the install command of one it removed.
    struct Counterpart
    {
        // Run while the installs are undone (before the files go back), or
        // after the removals' files are back.
        bool undoesInstall = true;
        QString program;
        QStringList arguments;
        // It ran already, in a rollback that a kill stopped.
        bool done = false;
    };

    ~RunJournal() override;

    // Starts the journal of a run in the record folder `recordFolder`, with
    // what lies at `places` now; on the disk when it returns. Null, with
    // the failure logged, when it cannot be written: then the run changes
    // nothing.
    // `indexes` numbers the places by their paths, when the caller has
    // that already.
    static std::unique_ptr<RunJournal> begin(const QString &recordFolder, QVector<PlaceBefore> places,
                                             QHash<QString, int> indexes = {});
    // The journal a run left in `recordFolder` without ending; null when
    // there is none. Throws the message of a journal that cannot be read.
    // Under the run lock only: it clears away what a kill left of writing
    // the record or a journal.
    static std::unique_ptr<RunJournal> find(const QString &recordFolder);

    int placeIndex(const QString &path) override;
    bool noteUserAside(int index, const QByteArray &name, const struct stat &status) override;
    // Notes, before a command runs, the command that undoes it; false when
    // it cannot be noted, and then the command must not run.
    bool noteCounterpart(const Counterpart &counterpart);

    // After the record says what the run did: from now on the run is not
    // put back but finished. False when it cannot be noted.
    bool markCommitted();
    bool isCommitted() const { return m_committed; }
    // Deletes what the run moved aside of the product's, with up to
    // `threads` threads, the record's earlier name and the journal.
    void finishCommit(int threads);

    // Puts back everything the run changed, in reverse: the counterparts of
    // the installs' commands, newest first, then the files, links and
    // folders, then the counterparts of the removals' commands, the record
    // as it was, and the times and modes of the folders. Each failure is
    // logged and the rest goes on. `run` runs a counterpart. `made` holds
    // the files and links the run made, when it is this process's own;
    // after a kill, what lies where nothing was is taken for the run's.
    void rollBack(const std::function<void(const Counterpart &)> &run, const QSet<EntryIdentity> *made = nullptr);

private:
    RunJournal(const QByteArray &token, const QString &recordFolder);

    bool append(const QByteArray &line);
    void parse(const QByteArray &bytes);
    void undoPlaces(const QSet<EntryIdentity> *made);
    // Moves what is left in the open folder `from`, which the run made where
    // the folder `to` (at `toPath`) was, into `to` as it comes back: what
    // the run placed goes, the user's entries stay.
    void mergeLeftOver(int from, int to, const QString &toPath, const QSet<EntryIdentity> *made);
    void restoreRecord();
    // The folders the run made that are empty now go.
    void removeMadeFolders();
    void restoreFolders();
    void removeJournal();

    const QString m_recordFolder;
    QVector<PlaceBefore> m_places;
    QHash<QString, int> m_indexes;
    // The user's entries moved aside, by place: their names and identities.
    struct UserAside
    {
        QByteArray name;
        quint64 device = 0;
        quint64 inode = 0;
    };
    QHash<int, UserAside> m_userAsides;
    QList<Counterpart> m_counterparts;
    bool m_recordKept = false;
    bool m_committed = false;
    // Read back after a kill, not written by this process.
    bool m_found = false;
    // The journal, open for appending; -1 when it cannot be.
    int m_file = -1;
    std::mutex m_appendLock;
};
