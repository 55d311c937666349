#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Takes one add-on out of one game folder, as its ledger lists it. For each file the add-on
// installed:
//  - still the add-on's bytes and its to give back: removed, or what it replaced put back (down
//    the file's stack: a version of an add-on uninstalled since was handed over already);
//  - changed since (by hand, by the game): kept, and said;
//  - written later by another add-on: kept; that add-on now lies on what this one had replaced.
// The ServerPackages= lines the add-on put in the game's ini go with its packages (the ini kept in
// the backup); a ServerPackages= or ServerActors= line of the ini the game reads that names a
// package the uninstall takes away, and that came from elsewhere, refuses it (unless forced): the
// server would not start. Before anything is removed, every package of the folder that would then
// miss a package it imports refuses the uninstall too (unless forced); what only the add-on's
// packages needed is named after it. The uninstall is one whole-or-nothing step with a journal of its own, so
// --undo takes it back; one that a kill cut short is taken back the next time an uninstall opens the folder.
class AddonUninstall {
 public:
  enum class Action { Remove, PutBack, KeepChanged, KeepWrittenLater, AlreadyGone, TakeLinesOut };
  struct Step {
    QString path;  // below the game folder
    Action action;
    QString kept;  // for PutBack: the version put back, below Vorlund-Backup
    QString by;    // for KeepWrittenLater: the add-on that wrote it since; for TakeLinesOut: the lines
    QString guid;  // for a package: the GUID of the add-on's version
  };
  struct Plan {
    QString folder;       // the game folder
    QString unusable;     // why nothing can be done there (gone, ledger damaged); empty when fine
    bool listed = false;  // the add-on is in the folder's ledger
    QByteArray id;
    QString name;
    std::vector<Step> steps;
    QStringList refusals;  // packages that would miss what they need, one sentence each
    // Packages other add-ons brought for this one's that no remaining package needs, one sentence
    // each: a hint for the user, nothing removes them.
    QStringList unneeded;
    // For each ini whose lines are taken out (TakeLinesOut): its bytes without them.
    QHash<QString, QByteArray> iniBytes;
  };
  struct Done {
    int removed = 0, putBack = 0, kept = 0;
    QString failed;  // why nothing was done (the folder is as it was)
    QString run;     // the backup folder of the uninstall, for undo
  };

  // The plan for `gameFolder`; it only reads.
  static Plan plan(const QString& gameFolder, const QString& nameOrId);
  // Plans again with the folder held, and carries the plan out unless it is refused (or `force`).
  // `runName` names the uninstall's backup folder (a date and time, as a run's).
  static Done carryOut(const QString& gameFolder, const QString& nameOrId, bool force, const QString& runName,
                       Plan* planned = nullptr);
  // Called after each file the uninstall moves (counting from 1), for tests that end the process
  // there as a kill would. None by default.
  static void setAfterMove(std::function<void(int)> hook);
  // "remove", "put back", ... for lists.
  static QString words(Action action);
};
