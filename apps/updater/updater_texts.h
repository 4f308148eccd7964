// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The updater's fixed names and texts, used by the program and its tests.

namespace qm {

// Fixed names, relative to the current folder.
inline constexpr char kManifestName[] = "Update.xml";
inline constexpr char kUpdateFolder[] = "update.tmp";
inline constexpr char kUpdateFolderManifest[] = "update.tmp/Update.xml";

inline constexpr char kApplicationTitle[] = "UpDater";
// The initial caption is this prefix followed by the maker's web address.
inline constexpr char kCaptionPrefix[] = "Pellisar - ";
inline constexpr char kMakerAddress[] = "https://quillmoor.example";
inline constexpr char kLabelText[] = "Mise à jour de l'application en cours ...";
inline constexpr char kBeforeUpdateError[] = "Before Update error : ";
inline constexpr char kAfterUpdateError[] = "After Update error : ";
// The description after those two prefixes when an element is missing;
// %s is the element's path below the document element.
inline constexpr char kMissingElement[] = "element \"%s\" not found in the manifest";

// Lines for a terminal user (no display): the subject is the file concerned.
inline constexpr char kCouldNotMove[] = "could not be moved to %s: %s";  // destination, reason
inline constexpr char kCouldNotStart[] = "could not be started: %s";     // reason
inline constexpr char kProgramNotFound[] = "program not found";
inline constexpr char kStandardOutputError[] = "cannot write to standard output: ";  // reason
inline constexpr char kNotARegularFile[] = "not a regular file";
inline constexpr char kNulInPath[] = "the path holds a NUL byte";
inline constexpr char kStoppedBeforeMoves[] = "stopped before any file was moved";
// entries moved, entries in all
inline constexpr char kStoppedDuringMoves[] =
    "stopped after %s of %s entries; run the updater again to finish the update";

inline constexpr char kStoppedBeforeAfterProgram[] =
    "stopped once every file was moved; run the updater again to start the program that follows the update";
inline constexpr char kAnotherUpdater[] =
    "another updater is applying an update in this folder; run the updater again once it has ended";
// An origin that is missing while its destination exists: the destination,
// then kAlikeEntries with how many entries from there on are alike and what
// was found of the journal (one of the three after it, with its path).
inline constexpr char kUnrecordedMoves[] =
    "could not be moved to %s: No such file or directory; %s: if an earlier run moved them, take them out "
    "of the manifest and run the updater again";
inline constexpr char kAlikeEntries[] = "%s entries from here on have no origin but a destination, and %s";
inline constexpr char kNoJournal[] = "no journal (%s) records them as moved";
inline constexpr char kForeignJournal[] = "the journal %s belongs to another update";
inline constexpr char kJournalWithoutThem[] = "the journal %s does not record them as moved";

inline constexpr int kStartDelayMs = 5000;
inline constexpr int kCopyAttempts = 3;
inline constexpr int kCopyPauseMs = 500;

}  // namespace qm
