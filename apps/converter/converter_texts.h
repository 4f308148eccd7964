// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The converters' own texts, in the language their windows speak. Code and
// tests use these constants; each text is written here once.

#include <cstdio>
#include <string>

namespace qm {

// One of the printf-style texts below, filled in.
template <typename... Args>
std::string Say(const char* text, Args... args) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, text, args...);
  return buf;
}

}  // namespace qm

namespace qm::form_messages {

inline constexpr const char* kFileNotFound = "Erreur : fichier introuvable !?";
// Something is there, but no file to read: said for what it is.
inline constexpr const char* kInputIsFolder = "Erreur : c'est un dossier, pas un fichier !? (--recursive convertit ce qu'il contient)";
inline constexpr const char* kInputIsFifo =
    "Erreur : c'est un tube nommé, pas un fichier !? (passez-le par l'entrée standard : - < TUBE)";
inline constexpr const char* kInputIsDevice = "Erreur : c'est un périphérique, pas un fichier !?";
inline constexpr const char* kInputIsSocket = "Erreur : c'est une socket, pas un fichier !?";
// The reader does not know the file's coding, or cannot parse the file.
inline constexpr const char* kFormatNotRecognised = "Erreur : format de fichier non reconnu !?";
// A known coding whose shape (channels, sample width, rate) no writer takes.
inline constexpr const char* kFormatNotSupported = "Erreur : format audio non pris en charge !?";
// Said after a run whose input was damaged or shorter than it announced;
// the output is complete either way. printf-style, in this order: the
// count of damaged blocks, the time of the first, the time converted, the
// time announced.
inline constexpr const char* kDamagedBlocks =
    "Attention : %lld bloc(s) endommagé(s) remplacé(s) par du silence, le premier à %s ; %s convertis sur %s.";
// The time converted, the time announced.
inline constexpr const char* kEndedEarly =
    "Erreur : le fichier se termine avant la fin annoncée ; %s convertis sur %s.";
// A damaged page of an Ogg file's header lost a metadata block (tags, a
// picture, padding); the audio does not depend on it.
inline constexpr const char* kHeaderLost =
    "Attention : une page endommagée de l'en-tête est perdue (étiquettes, image ou remplissage) ; l'audio est converti en entier.";
// A data size that had wrapped past 4 GiB: the time converted.
inline constexpr const char* kSizeWrapped =
    "Attention : la taille annoncée des données a dépassé 4 Gio et repris à zéro ; lu jusqu'à la fin du fichier, %s convertis.";
// The file's own checksum does not match its decoded audio.
inline constexpr const char* kChecksumFailed =
    "Attention : la somme de contrôle du fichier ne correspond pas à l'audio décodé ; %s convertis sur %s.";
// The header announced less audio than the file holds; all of it was
// converted. The time announced, the time converted.
inline constexpr const char* kLengthDiffers =
    "Attention : le fichier annonce %s d'audio mais en contient %s ; tout a été converti.";
// Said of the later of two inputs that would write one output: the output,
// then the earlier input.
inline constexpr const char* kSameOutput = "Erreur : %s est déjà le fichier de sortie de %s !?";
// A stop (or an early end) whose shorter result was discarded: the time
// converted, the time announced, the output that stayed as it was.
inline constexpr const char* kStoppedPreviousKept =
    "Conversion arrêtée à %s sur %s : le fichier précédent %s est conservé.";
inline constexpr const char* kPreviousKept = " Le fichier précédent %s est conservé.";
// A run that gave no audio at all: its output, which is not written (a
// file of headers only would pass for a conversion).
inline constexpr const char* kNoAudio = "Erreur : aucun audio à convertir ; %s n'est pas écrit.";
// The summary of a file: input, output, then what was written.
inline constexpr const char* kSummaryDone = "%s -> %s (%s d'audio, %s, %s)";
inline constexpr const char* kSummaryStopped = "%s -> %s arrêté à %s sur %s (%s, %s)";
// The progress line on a terminal: "[2/6] " in a batch, the file, the
// percentage, then the time left when it can be told.
inline constexpr const char* kProgressLine = "%s%s : %d %%";
inline constexpr const char* kProgressUnknown = "%s%s : en cours";
inline constexpr const char* kTimeLeft = ", reste %s";
// The window module could not be loaded: its path and the loader's reason.
inline constexpr const char* kWindowModuleMissing = "fenêtre indisponible (%s) ; suite sans fenêtre.";
// "install" or "uninstall" followed by another word: the command word, the first word too many.
inline constexpr const char* kCommandWordTakesNothing = "%s ne prend pas d'argument : « %s » en trop";
// Standard output did not take the help or version text.
inline constexpr const char* kWriteError = "erreur d'écriture : %s";
// Said in the message box that ends a batch with a display, above the
// failed files.
inline constexpr const char* kBatchFailures = "Fichiers non convertis :";
inline constexpr const char* kOutputIsSource = "Erreur : le fichier de sortie est le fichier source !?";
// An output that would replace another file the command reads: the output.
inline constexpr const char* kOutputIsInput = "Erreur : %s est un fichier lu par la même commande !?";
// The output's name.
inline constexpr const char* kOutputIsBlockDevice = "Erreur : le fichier de sortie %s est un disque !?";
inline constexpr const char* kStopCaption = "&Stopper !";
inline constexpr const char* kShadowCaption = "Quillmoor";
// The comment both programs write into their output files.
inline constexpr const char* kConversionComment = "Conversion par Quillmoor";

}  // namespace qm::form_messages

// The command line's texts: usage errors (one line each, after the
// program's name), the usage text's frame, and what the options say before
// a run. printf-style where they take values.
namespace qm::option_messages {

inline constexpr const char* kUnknownOption = "option inconnue : %s";
inline constexpr const char* kNeedsValue = "l'option %s attend une valeur";
inline constexpr const char* kNeedsNumber = "l'option %s attend un nombre";
// What the value is called, then the value.
inline constexpr const char* kInvalid = "%s invalide : %s";
// ... then the lowest and highest values.
inline constexpr const char* kInvalidRange = "%s invalide : %s (de %s à %s)";
// ... then the unit and the values there are.
inline constexpr const char* kInvalidListed = "%s invalide : %s (%s : %s)";
// ... then what the accepted words mean.
inline constexpr const char* kInvalidWord = "%s invalide : %s (%s)";
inline constexpr const char* kEmptyOutput = "nom de sortie vide";
inline constexpr const char* kEmptyOutputDir = "dossier de sortie vide";
inline constexpr const char* kBadComment = "commentaire invalide : %s (attendu NOM=VALEUR)";
inline constexpr const char* kBadPattern =
    "motif de nom invalide : %s (%%a artiste, %%A artiste de l'album, %%l album, %%n numéro, %%D disque, %%t titre, "
    "%%d date, %%g genre, %%%% pour %%)";
inline constexpr const char* kPatternAbsolute =
    "motif de nom invalide : %s (les noms partent de --output-dir ou du dossier de la source, pas de /)";
inline constexpr const char* kManagedNeedsBitrate = "--managed demande un débit : -b, -m ou -M";
inline constexpr const char* kMinAboveAverage = "le débit minimal dépasse le débit moyen";
inline constexpr const char* kMaxBelowAverage = "le débit maximal est inférieur au débit moyen";
inline constexpr const char* kMinAboveMax = "le débit minimal dépasse le débit maximal";
inline constexpr const char* kConstantWithVariable = "-b (débit constant) ne se combine pas avec -V, --abr ni --preset";
inline constexpr const char* kPictureAndNoPicture = "--no-picture ne se combine pas avec --picture ni --ti";
inline constexpr const char* kOutputAndPattern = "-o ne se combine pas avec -n : le motif donne déjà le nom";

// Nouns of bad values, and what their choices mean.
inline constexpr const char* kJobsNoun = "nombre de conversions";
inline constexpr const char* kQualityNoun = "qualité";
inline constexpr const char* kBitrateNoun = "débit";
inline constexpr const char* kRateNoun = "fréquence";
inline constexpr const char* kModeNoun = "mode";
inline constexpr const char* kModeWords = "m : mono, s : stéréo, j : stéréo jointe";
inline constexpr const char* kPresetNoun = "préréglage";
inline constexpr const char* kPresetWords = "medium, standard, extreme, insane ou un débit moyen de 8 à 320 kbit/s";
inline constexpr const char* kVbrNoun = "qualité VBR";
inline constexpr const char* kAlgorithmNoun = "qualité de l'algorithme";
inline constexpr const char* kPictureNoun = "image";
inline constexpr const char* kHertz = "Hz";
inline constexpr const char* kKbps = "kbit/s";

// What the options say about the inputs before anything is touched.
inline constexpr const char* kOutputForSeveral =
    "l'option -o ne vaut que pour un seul fichier d'entrée ; pour plusieurs, utilisez --output-dir";
// The sheet.
inline constexpr const char* kOutputForSheet =
    "l'option -o ne vaut pas pour une feuille de pistes (%s), qui donne un fichier par piste ; utilisez --output-dir";
inline constexpr const char* kTitleForSeveral = "un titre ne vaut que pour un seul fichier d'entrée";
inline constexpr const char* kTitleForSheet =
    "un titre ne vaut pas pour une feuille de pistes (%s) : chaque piste prend le sien dans la feuille (TITLE)";
inline constexpr const char* kTrackForSheet =
    "un numéro de piste ne vaut pas pour une feuille de pistes (%s) : chaque piste a le sien";
inline constexpr const char* kStandardInputTwice = "l'entrée standard ne se lit qu'une fois";
inline constexpr const char* kOutputIsTerminal = "la sortie standard est un terminal : indiquez un fichier avec -o";
inline constexpr const char* kFolderNotFound = "Erreur : dossier introuvable : %s";
// Said when a conversion that wrote to standard output failed.
inline constexpr const char* kStandardOutputIncomplete = "la sortie standard est incomplète";
// ... and when it wrote through a device or a pipe: its name.
inline constexpr const char* kOutputIncomplete = "la sortie %s est incomplète";
// The bitrate asked, the rate, the bitrate the MP3 encoder takes instead.
inline constexpr const char* kBitrateNotAtRate = "%d kbit/s n'existe pas à %d Hz : le MP3 sera à %d kbit/s";

// The usage text (--help). printf-style, by position: the program's name,
// what it converts ("Convertit " + it), the outputs' extension, the option
// list, the menu command's text, the notes on tags, the examples.
inline constexpr const char* kUsageText =
    "Usage : %1$s [OPTION]... FICHIER...\n"
    "        %1$s install | uninstall\n"
    "\n"
    "Convertit %2$s\n"
    "Lit les fichiers WAV (PCM entier ou flottant, ADPCM IMA et Microsoft, A-law,\n"
    "mu-law, MPEG Layer-3), RF64, BW64, Wave64, AIFF et AIFF-C, FLAC et Ogg FLAC,\n"
    "et les feuilles de pistes (cue), dont chaque piste donne un fichier.\n"
    "Le fichier produit est placé à côté de sa source, sous le même nom avec\n"
    "l'extension %3$s (song.flac donne song%3$s) ; un fichier existant de ce nom\n"
    "n'est remplacé que lorsque la conversion s'est terminée. « - » lit la source\n"
    "sur l'entrée standard ; sans -o, le résultat va alors sur la sortie standard.\n"
    "\n"
    "Options :\n"
    "%4$s"
    "\n"
    "Commandes :\n"
    "  install                ajoute la commande « %5$s » au menu des\n"
    "                         fichiers audio\n"
    "  uninstall              retire cette commande\n"
    "\n"
    "%6$s"
    "\n"
    "Exemples :\n"
    "%7$s"
    "\n"
    "Code de sortie : 0 si chaque fichier a été converti, 1 en cas d'échec ou\n"
    "d'arrêt, 2 pour une erreur d'utilisation ; un signal d'arrêt (Ctrl-C)\n"
    "termine le fichier en cours puis le programme par ce même signal.\n";

// "install" or "uninstall", then the argument that follows it.
// After a usage error: the program's name.
inline constexpr const char* kTryHelp = "Essayez '%s --help' pour en savoir plus.";
// No file named, on a terminal without a window: a usage error (the
// window shows its described box instead).
inline constexpr const char* kNoInputFile = "aucun fichier à convertir (un fichier, une feuille de pistes, ou - pour l'entrée standard)";
// After a missing codec library, on a terminal: the package that brings it.
inline constexpr const char* kDebianPackage = " (paquet Debian : %s)";

// -n PATTERN: names that cannot be written, said before anything is.
inline constexpr const char* kPatternNameEmpty = "le modèle « %s » donne un nom vide pour %s";
// The output folder and its file system's name, said once before a run.
inline constexpr const char* kPortableNamesOn =
    "%s est sur un système de fichiers %s : les caractères qu'il refuse dans les noms deviennent « _ »";
inline constexpr const char* kPatternNameTwice = "le modèle « %s » donne le même nom (%s) à %s et à %s";

}  // namespace qm::option_messages
