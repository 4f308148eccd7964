#pragma once
// The converters' own texts, in the language their windows speak. Code and
// tests use these constants; each text is written here once.

namespace qm::form_messages {

inline constexpr const char* kFileNotFound = "Erreur : fichier introuvable !?";
// The reader does not know the file's coding, or cannot parse the file.
inline constexpr const char* kFormatNotRecognised = "Erreur : format de fichier non reconnu !?";
// A known coding whose shape (channels, sample width, rate) no writer takes.
inline constexpr const char* kFormatNotSupported = "Erreur : format audio non pris en charge !?";
inline constexpr const char* kOutputIsSource = "Erreur : le fichier de sortie est le fichier source !?";
inline constexpr const char* kStopCaption = "&Stopper !";
inline constexpr const char* kShadowCaption = "Quillmoor";

}  // namespace qm::form_messages
