// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of a --recursive run (a library mirrored into a destination),
// in the voice of the converters' other texts. Code and tests use these.

namespace qm::library_messages {

// The destination's lock is held by another run; "%s" is the destination.
inline constexpr const char* kBusy =
    "Erreur : une autre commande met déjà à jour %s ; relancez quand elle aura fini.";
// One line per output that --delete removed.
inline constexpr const char* kDeleted = "supprimé : sa source n'existe plus";
// The end of the run: converted, up to date, copied, deleted, failed.
inline constexpr const char* kSummary =
    "Bibliothèque : %zu converti(s), %zu à jour, %zu copié(s), %zu supprimé(s), %zu en échec.";
// --dry-run, on standard output, one line per file: what the run would do.
inline constexpr const char* kPlanConvert = "convertir : %s";
inline constexpr const char* kPlanCopy = "copier : %s";
inline constexpr const char* kPlanKeep = "garder : %s";
inline constexpr const char* kPlanDelete = "supprimer : %s";
// A folder of the tree that could not be read: "%s" is "path: reason".
inline constexpr const char* kUnreadableFolder = "Erreur : dossier illisible, passé : %s";
// An output written but whose record could not be kept (it converts again next time).
inline constexpr const char* kNotRecorded = "Attention : conversion faite mais non retenue (%s) ; elle sera refaite.";
// --shard's value; "%s" is what was given.
inline constexpr const char* kBadShard = "--shard attend K/N avec 1 <= K <= N : « %s »";
// An option that needs --recursive; "%s" is the option.
inline constexpr const char* kNeedsRecursive = "%s ne va qu'avec --recursive";
// -o names one output; a library gives many.
inline constexpr const char* kOneOutputInLibrary = "-o ne va pas avec --recursive : indiquez --output-dir";

}  // namespace qm::library_messages
