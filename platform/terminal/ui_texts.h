// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The UI layer's own texts, defined once for the code and the tests.

namespace qm::ui {

// Said once when a display is named but cannot be opened; `%s` is the
// display as named, e.g. "DISPLAY=:55".
inline constexpr const char kDisplayNotOpened[] = "impossible d'ouvrir l'affichage %s ; suite sans fenêtre.";

}  // namespace qm::ui
