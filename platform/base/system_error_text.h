// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reason a system call gave, in the programs' language (French): the C
// library's own texts follow the locale, and the programs run in whatever
// locale they are given, often none. The reasons a person meets on files
// and pipes each have a line here; any other keeps the library's text.

#include <cerrno>
#include <cstring>
#include <string>

namespace qm {

inline std::string SystemErrorText(int error) {
  switch (error) {
    case ENOENT: return "fichier ou dossier introuvable";
    case EACCES:
    case EPERM: return "permission refusée";
    case EEXIST: return "le fichier existe déjà";
    case EISDIR: return "c'est un dossier";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case ENOSPC: return "plus de place sur le disque";
    case EDQUOT: return "quota de disque dépassé";
    case EROFS: return "système de fichiers en lecture seule";
    case ENAMETOOLONG: return "nom trop long";
    case ELOOP: return "trop de liens symboliques";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case EPIPE: return "le lecteur du tube est parti";
    case EIO: return "erreur d'entrée-sortie";
    case EFBIG: return "fichier trop grand";
    case ETXTBSY: return "fichier occupé";
    case EBUSY: return "ressource occupée";
    case ENXIO:
    case ENODEV: return "périphérique absent";
    case EINVAL: return "argument invalide";
    default: return std::strerror(error);
  }
}

}  // namespace qm
