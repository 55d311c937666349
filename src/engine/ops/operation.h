#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// The folders an operation acts on: the game folders (the local one first, then the network
// ones) and the servers' redirect folder of .uz files (none when empty).
struct GameFolders {
  QStringList folders;
  QString redirect;
  // By folder, the ini a server there is started with (its ini=FILE), where not the game's own.
  QHash<QString, QString> inis;
};

// How an operation ended, or what its plan would do, in one wording for the window and the
// terminal: `lines` say what was (or would be) done, `problems` what was not and why, each naming
// its folder. `failed` when some part was not done (the terminal's exit status 1).
struct OperationOutcome {
  QStringList lines;
  QStringList problems;
  bool failed = false;
  // What an operation that reads found, as fields for scripts (the terminal's --format tsv), beside
  // `lines`, which word the same for people.
  QList<QStringList> rows;
  // Said to people beside what was found: where a folder's search paths came from, a count.
  QStringList notes;
  // What was given cannot be worked on (a folder that is none, one that cannot be read): nothing
  // was read or done (the terminal's exit status 2).
  bool refused = false;
};

// How far an operation is: `done` of `total` steps.
using OperationProgress = std::function<void(int done, int total)>;

// One action on game folders, with the contract an install run has: plan() reads what it would do
// and writes nothing; description() shows that plan (a caution box, --dry-run), so a dry run is
// plan and show for every operation; carryOut() does it, whole or not at all in each folder, with
// a journal there that --undo takes back, and says how it ended. A plan refused (a package would
// miss what it needs) changes nothing when carried out; the outcome says why.
class Operation {
 public:
  virtual ~Operation() = default;
  virtual void plan(const OperationProgress& progress) = 0;
  virtual OperationOutcome description() const = 0;
  virtual OperationOutcome carryOut(const OperationProgress& progress) = 0;
  // Whether carrying it out writes (an operation that only reads can be ended at any time).
  virtual bool writes() const { return true; }
};
