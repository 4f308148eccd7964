// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/library_options.h"

#include <algorithm>

#include "apps/converter/converter_texts.h"
#include "apps/converter/library_texts.h"
#include "library/shard.h"

namespace qm {

namespace {

using namespace library_messages;

// The flag setters ignore the row and the value; they take them because every row's Set has the
// same signature, which SetShard needs for its text.
void SetRecursive(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.Recursive = true; }
void SetForce(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.Force = true; }
void SetDelete(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.Delete = true; }
void SetTranscodeLossy(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) {
  l.Options.TranscodeLossy = true;
}
void SetDryRun(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.DryRun = true; }
// Text that does not parse as K/N stops the command with a usage error before either field is
// touched. Index and count are stored together, and LibraryOptionsOf takes a count above 0 as the
// sign that a share was asked for.
void SetShard(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  const std::optional<library::TShard> shard = library::ParseShard(v.Text);
  if (!shard) throw EUsageError(Say(kBadShard, v.Text.c_str()));
  l.Options.ShardIndex = shard->Index;
  l.Options.ShardCount = shard->Count;
}

}  // namespace

// Help is plain text with its line breaks already placed, while Manual holds troff source: a
// request such as .BR or .I counts only at the start of a line, so the "\n" before it must stay. A
// new row that makes sense only in a library run also needs its name in the list of
// FinishLibraryOptions.
std::vector<TOptionRow> LibraryRows() {
  return {
      {.Names = {"--recursive"},
       .Help = "parcourt chaque DOSSIER donné et convertit ce qu'il contient ;\n"
               "avec --output-dir, en garde l'arborescence et tient ce\n"
               "miroir à jour (voir le manuel)",
       .Manual = "Walk each folder argument and convert every source in it (see\n.BR \"A LIBRARY\" ).\n"
                 "With\n.BR \\-\\-output\\-dir ,\nthe outputs keep their path below the folder, and a "
                 "later run converts only what changed.",
       .Set = SetRecursive},
      {.Names = {"--force"},
       .Help = "convertit tout, même ce qui est à jour (--recursive)",
       .Manual = "Convert every source, even those whose output is up to date.",
       .Set = SetForce},
      {.Names = {"--delete"},
       .Help = "supprime les fichiers produits dont la source n'existe\nplus (--recursive)",
       .Manual = "Remove the outputs whose source is gone: only files this program made,\n"
                 "then the folders it made that are left empty. One line each.",
       .Set = SetDelete},
      {.Names = {"--transcode-lossy"},
       .Help = "convertit aussi les sources MP3, Ogg, Opus et AAC au lieu\nde les copier (--recursive)",
       .Manual = "Convert the lossy sources (MP3, Ogg Vorbis, Opus, AAC) too, instead of\ncopying them as they are.",
       .Set = SetTranscodeLossy},
      {.Names = {"--dry-run"},
       .Help = "affiche ce qui serait fait, fichier par fichier, sans\nrien écrire (--recursive)",
       .Manual = "Print the plan (convert, copy, keep, delete, one line per file) on\n"
                 "standard output and write nothing.",
       .Set = SetDryRun},
      {.Names = {"--shard"},
       .Kind = TValueKind::Text,
       .Value = "K/N",
       .Help = "ne fait que la part K sur N du travail, chaque album\nentier dans une part (--recursive)",
       .Manual = "Do share\n.I K\nof\n.I N\nof the plan (K from 1), every album whole in one share, so that N\n"
                 "processes on N machines convert a library once between them.",
       .Set = SetShard},
  };
}

// Works on the finished command line, so the order of the options does not matter: --force before
// --recursive is as good as after it.
void FinishLibraryOptions(const TConverterCommandLine& line) {
  if (line.Options.Recursive) {
    if (!line.Options.Output.empty()) throw EUsageError(kOneOutputInLibrary);
    return;
  }
  // The names must match the rows of LibraryRows exactly. The first match in this list is the one
  // reported, whatever the order typed: "--shard 1/2 --force" without --recursive complains about
  // --force.
  for (const char* option : {"--force", "--delete", "--transcode-lossy", "--dry-run", "--shard"})
    if (std::find(line.Given.begin(), line.Given.end(), option) != line.Given.end())
      throw EUsageError(Say(kNeedsRecursive, option));
}

}  // namespace qm
