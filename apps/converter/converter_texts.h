#pragma once
// The converters' own texts, in the language their windows speak. Code and
// tests use these constants; each text is written here once.

namespace qm::form_messages {

inline constexpr const char* kFileNotFound = "Erreur : fichier introuvable !?";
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
// A data size that had wrapped past 4 GiB: the time converted.
inline constexpr const char* kSizeWrapped =
    "Attention : la taille annoncée des données a dépassé 4 Gio et repris à zéro ; lu jusqu'à la fin du fichier, %s convertis.";
// The file's own checksum does not match its decoded audio.
inline constexpr const char* kChecksumFailed =
    "Attention : la somme de contrôle du fichier ne correspond pas à l'audio décodé ; %s convertis sur %s.";
// Said of the later of two inputs that would write one output: the output,
// then the earlier input.
inline constexpr const char* kSameOutput = "Erreur : %s est déjà le fichier de sortie de %s !?";
// A stop (or an early end) whose shorter result was discarded: the time
// converted, the time announced, the output that stayed as it was.
inline constexpr const char* kStoppedPreviousKept =
    "Conversion arrêtée à %s sur %s : le fichier précédent %s est conservé.";
inline constexpr const char* kPreviousKept = " Le fichier précédent %s est conservé.";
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
inline constexpr const char* kStopCaption = "&Stopper !";
inline constexpr const char* kShadowCaption = "Quillmoor";
// The comment both programs write into their output files.
inline constexpr const char* kConversionComment = "Conversion par Quillmoor";

}  // namespace qm::form_messages
