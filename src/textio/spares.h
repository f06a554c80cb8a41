// Spares: older backups that the swap of names moved to temporary names,
// kept while a run lasts to hold the next texts of pages in their folder,
// and the deletion of older backups that nothing needs. Writing over a file
// leaves the folder as it is and frees no blocks, where deleting it and
// creating another changes the folder twice; and the changes of one folder
// are made one at a time, every writer thread waiting for the others.
// Internal to src/textio/.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "textio/filesystem.h"
#include "textio/temporaries.h"

namespace vantrel {

struct runstate;

// An older backup under its temporary name (so that a killed run's spares
// are leftovers), with what it had as the backup: permission bits, owner,
// group.
struct spare {
  std::string name;
  entryinfo access;
};

// The spares of one run by folder, shared by its writer threads.
class sparestore {
 public:
  // Keeps s for folder; false when the folder has enough already.
  bool keep(const std::string& folder, spare s);
  // The last spare kept for folder, taken out; false when there is none.
  bool take(const std::string& folder, spare& s);
  // Every spare, taken out.
  std::vector<spare> takeall();

 private:
  static constexpr std::size_t perfolder = 8;
  std::mutex guard_;
  std::unordered_map<std::string, std::vector<spare>> byfolder_;
};

// Deletes the older backup at temporary, which nothing needs any more:
// during a run off the page's way (when old backups are deleted behind),
// else at once.
void removeolder(runstate& run, const std::string& temporary);

// Keeps the older backup now at temporary, as was found at the backup's name,
// for a later page of folder; one that is not a plain file of one name, or
// is read-only, is deleted, and so is every one outside a run.
void keepspare(runstate& run, const std::string& folder, const std::string& temporary,
               const entryinfo& was);

// A spare of folder with the page's access, opened in t to be written over;
// false when there is none. Spares that do not fit are deleted.
bool takespare(runstate& run, const std::string& folder, const entryinfo& page, temporaryfile& t);

// Deletes the spares left at the end of a run.
void dropspares(runstate& run);

}  // namespace vantrel
