// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the cue sheet reader says to a person, each text written once.
// The place (sheet, line) is put in front by ECueError.

namespace qm::cue::texts {

inline constexpr const char* kUnreadableSheet = "Erreur : feuille de pistes illisible !?";
inline constexpr const char* kUnreadableLine = "Erreur : ligne incomprise !?";
// The file's name as the sheet writes it follows.
inline constexpr const char* kFileNotFound = "Erreur : fichier introuvable !? ";
// printf-style: the name the sheet gives, then the two files that could be it.
inline constexpr const char* kTwoCandidates = "Erreur : %s introuvable, et %s comme %s pourraient le remplacer !?";
// printf-style: the FILE line, the name the sheet gives, the file read instead.
inline constexpr const char* kFoundUnderOtherName = "Ligne %d : %s introuvable, %s est lu à sa place.";
inline constexpr const char* kEmbeddedSecondFile = "Erreur : la feuille incluse dans le fichier nomme un second FILE !?";
inline constexpr const char* kFormatNotRecognised = "Erreur : format de fichier non reconnu !? ";
inline constexpr const char* kIndexPastEnd = "Erreur : INDEX après la fin de son fichier !?";
inline constexpr const char* kIndexBackwards = "Erreur : INDEX antérieur au précédent !?";
inline constexpr const char* kIndexOutsideTrack = "Erreur : INDEX hors de toute piste !?";
inline constexpr const char* kIndexWithoutFile = "Erreur : INDEX sans FILE !?";
inline constexpr const char* kTrackWithoutStart = "Erreur : piste sans INDEX 01 !?";
inline constexpr const char* kNoAudioTrack = "Erreur : aucune piste audio !?";
// The sheet's word for the track's kind follows.
inline constexpr const char* kUnknownTrackType = "Erreur : type de piste inconnu !? ";
// printf-style: the track's number, the number of the track before it.
inline constexpr const char* kTrackOutOfOrder = "Erreur : piste %02d après la piste %02d, les pistes sont dans le désordre !?";
inline constexpr const char* kRepeatedTrack = "Erreur : numéro de piste déjà pris !?";
inline constexpr const char* kEmptyTrack =
    "Erreur : piste vide, son INDEX 01 est celui de la piste suivante ou la fin de l'image !?";
inline constexpr const char* kMixedFormats = "Erreur : la piste réunit des fichiers de formats différents !?";
// printf-style: the output's name. The place is the FILE line of the file
// it would replace, or the TRACK line when it would replace the sheet.
inline constexpr const char* kOutputIsSheetFile = "Erreur : la sortie « %s » remplacerait un fichier de la feuille !?";
inline constexpr const char* kOutputIsSheet = "Erreur : la sortie « %s » remplacerait la feuille elle-même !?";
inline constexpr const char* kOutputShared = "Erreur : deux pistes écriraient « %s » !?";
// printf-style: the track's number.
inline constexpr const char* kEmbeddedSheetsDisagree =
    "Le commentaire CUESHEET et le bloc CUESHEET diffèrent sur le début de la piste %02d : le commentaire est suivi.";
inline constexpr const char* kSecondCommentSheet =
    "Le fichier porte deux commentaires CUESHEET différents : le premier est suivi.";
inline constexpr const char* kNoLeadOut =
    "Le bloc CUESHEET n'a pas de piste de fin : la dernière piste va jusqu'à la fin de l'image.";
// printf-style: the number of the block's last track.
inline constexpr const char* kLeadOutBeforeLastTrack =
    "Le bloc CUESHEET place la fin du disque avant la piste %02d : la piste va jusqu'à la fin de l'image.";
// printf-style: the track's number, the number of the track it should follow.
inline constexpr const char* kTrackStartsBeforePrevious = "Erreur : la piste %02d commence avant la piste %02d !?";
// printf-style: the track's number, the sheet's word for its kind.
inline constexpr const char* kDataTrackSkipped = "Piste %02d ignorée : piste de données (%s).";

}  // namespace qm::cue::texts
