// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/display.h"

#include <cstdarg>
#include <cstdlib>

#include "platform/dynlib/dynlib.h"

namespace qm::ui {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Connects with the same client library Qt's X11 platform uses, so an
// answer here means Qt will connect too (authorisation included).
bool CanOpenX11(const std::string& display) {
  HMODULE xcb = LoadLibraryEx("libxcb.so.1");
  if (!xcb) return false;
  void* (*connect)(const char*, int*) = nullptr;
  int (*hasError)(void*) = nullptr;
  void (*disconnect)(void*) = nullptr;
  bool ok = false;
  if (ResolveProc(xcb, "xcb_connect", connect) && ResolveProc(xcb, "xcb_connection_has_error", hasError) &&
      ResolveProc(xcb, "xcb_disconnect", disconnect)) {
    void* connection = connect(display.c_str(), nullptr);
    ok = connection && hasError(connection) == 0;
    if (connection) disconnect(connection);  // also frees a connection in error
  }
  FreeLibrary(xcb);
  return ok;
}

bool CanOpenWayland() {
  HMODULE wayland = LoadLibraryEx("libwayland-client.so.0");
  if (!wayland) return false;
  void* (*connect)(const char*) = nullptr;
  void (*disconnect)(void*) = nullptr;
  // The client library reports a failed connect on standard error itself;
  // the one line the caller writes says it better.
  void (*setLogHandler)(void (*)(const char*, va_list)) = nullptr;
  if (ResolveProc(wayland, "wl_log_set_handler_client", setLogHandler))
    setLogHandler([](const char*, va_list) {});
  bool ok = false;
  if (ResolveProc(wayland, "wl_display_connect", connect) && ResolveProc(wayland, "wl_display_disconnect", disconnect)) {
    void* display = connect(nullptr);  // the one WAYLAND_DISPLAY names
    ok = display != nullptr;
    if (display) disconnect(display);
  }
  FreeLibrary(wayland);
  return ok;
}

}  // namespace

TDisplayChoice ChooseDisplay(bool waylandUsable) {
  TDisplayChoice choice;
  if (!Env("QT_QPA_PLATFORM").empty()) return choice;
  std::string x11 = Env("DISPLAY");
  std::string wayland = Env("WAYLAND_DISPLAY");
  bool x11Ok = !x11.empty() && CanOpenX11(x11);
  bool waylandOk = !wayland.empty() && waylandUsable && CanOpenWayland();
  if (x11Ok && waylandOk) return choice;
  if (x11Ok) choice.Platform = "xcb";
  else if (waylandOk) choice.Platform = "wayland";
  else choice.Platform = "offscreen";
  // Only a display nobody can use is worth a word; an unusable Wayland
  // beside a working X11 is the desktop's business.
  if (choice.Platform == "offscreen") choice.Unreachable = NamedDisplays();
  return choice;
}

std::string NamedDisplays() {
  const std::string x11 = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
  std::string named;
  if (!x11.empty()) named = "DISPLAY=" + x11;
  if (!wayland.empty()) named += (named.empty() ? "" : " ou ") + ("WAYLAND_DISPLAY=" + wayland);
  return named;
}

std::string QtPlatforms(const TDisplayChoice& choice, const std::string& userChoice, const std::string& sessionType) {
  std::string platforms = !userChoice.empty()        ? userChoice
                          : !choice.Platform.empty() ? choice.Platform
                          : sessionType == "wayland" ? "wayland;xcb"
                                                     : "xcb;wayland";
  if (platforms.find("offscreen") == std::string::npos) platforms += ";offscreen";
  return platforms;
}

}  // namespace qm::ui
