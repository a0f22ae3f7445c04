#pragma once

#include <memory>

#include <QList>
#include <QSet>

#include "files/filehandler.h"
#include "run/stageplanner.h"

class Package;
class Product;

// How a run's file handler tells the product's entries from the user's: in
// the record folder, or where a recorded package placed them, leaving out
// the record's packages this run only `announced` (filled in once they are
// added to the record). What the run itself made the handler knows.
FileHandler::PlacedCheck placedByProductCheck(const Product *product,
                                              const std::shared_ptr<const QSet<Package *>> &announced);

// Whether the run of `work` places something at a path: a file, link or
// folder its installs place or make, or a folder above one. An entry moved
// aside must not take such a name, or the run would overwrite it or fill it.
FileHandler::PathCheck placedByRunCheck(const QList<ScheduledWork> &work);
