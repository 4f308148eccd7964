// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/window_titles.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace qm::test {

// Records the titles that the root's child windows have shown, from one scan at the start and X
// events after it. The constructor selects events on the root and hands each existing child to
// Look; from then on the caller waits on Descriptor and calls Take, which keeps mapped_ current
// and calls Look again. Events are selected before state is read, so a change is in the reading or
// follows as an event. titles_ only grows, so Titles still reports a title after it was replaced
// or its window went away.
struct TWindowTitles::TConnection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t netWmName = XCB_ATOM_NONE;
};

namespace {

// The 0 asks the server to create the atom if it is not there yet, so a client that uses the name
// later gets the same number.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

// A text property of `window`; false when the window or the property is gone.
bool Text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, std::string& text) {
  // The length is counted in 4-byte units, so up to 16 KiB is read; any type is accepted, as
  // titles come as UTF8_STRING or STRING.
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
  const bool have = r && r->format == 8 && xcb_get_property_value_length(r) > 0;
  if (have) text.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<size_t>(xcb_get_property_value_length(r)));
  std::free(r);
  return have;
}

}  // namespace

TWindowTitles::TWindowTitles(const std::string& display) : x_(std::make_unique<TConnection>()) {
  int screen = 0;
  x_->c = xcb_connect(display.c_str(), &screen);
  // xcb_connect returns an object even when it fails, so the error is asked for separately and the
  // destructor still disconnects.
  if (xcb_connection_has_error(x_->c)) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x_->c));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
  x_->root = it.data->root;
  x_->netWmName = Atom(x_->c, "_NET_WM_NAME");
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // Must come before the tree is queried. A window made in between may be looked at twice, which
  // the sets absorb.
  xcb_change_window_attributes(x_->c, x_->root, XCB_CW_EVENT_MASK, &mask);
  // Windows made before the watch began are looked at too.
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x_->c, xcb_query_tree(x_->c, x_->root), nullptr);
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) Look(children[i], true);
    std::free(tree);
  }
  xcb_flush(x_->c);
}

TWindowTitles::~TWindowTitles() {
  if (x_->c) xcb_disconnect(x_->c);
}

bool TWindowTitles::Connected() const { return x_->c && !xcb_connection_has_error(x_->c); }

int TWindowTitles::Descriptor() const { return Connected() ? xcb_get_file_descriptor(x_->c) : -1; }

// Reads `window`'s title and class. A new window is watched first: a change
// made before the watch began is in what is read, one made after is an
// event. A title counts only while the window is on screen (mapped), as a
// task bar shows it.
void TWindowTitles::Look(uint32_t window, bool isNew) {
  if (isNew) {
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x_->c, window, XCB_CW_EVENT_MASK, &mask);
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(x_->c, xcb_get_window_attributes(x_->c, window), nullptr);
    // Anything but unmapped counts: a window mapped before it was watched may not send a map event
    // that adds it later.
    if (a && a->map_state != XCB_MAP_STATE_UNMAPPED) mapped_.insert(window);
    std::free(a);
  }
  std::string text;
  if (mapped_.count(window) && Text(x_->c, window, x_->netWmName, text)) titles_[window].insert(text);
  // The instance is kept from the first successful read; while the class is missing, a later
  // property event tries again.
  if (!instances_.count(window) && Text(x_->c, window, XCB_ATOM_WM_CLASS, text))
    instances_[window] = text.substr(0, text.find('\0'));  // instance, then class
}

void TWindowTitles::Take() {
  if (!Connected()) return;
  // Waiting for a reply inside Look can pull further events into xcb's own queue, where the
  // descriptor no longer shows them, so the queue is drained until empty.
  while (xcb_generic_event_t* e = xcb_poll_for_event(x_->c)) {
    // The top bit only marks events sent by another client with SendEvent; it is masked off to
    // compare the type.
    switch (e->response_type & 0x7F) {
      case XCB_CREATE_NOTIFY: Look(reinterpret_cast<xcb_create_notify_event_t*>(e)->window, true); break;
      case XCB_MAP_NOTIFY: {
        const xcb_window_t w = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
        mapped_.insert(w);
        // A title set while the window was unmapped was not counted then, so it is read now.
        Look(w, false);
        break;
      }
      case XCB_UNMAP_NOTIFY: mapped_.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window); break;
      case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        // A deleted property has nothing to read, and other properties change often without
        // mattering here.
        if (p->state == XCB_PROPERTY_NEW_VALUE && (p->atom == x_->netWmName || p->atom == XCB_ATOM_WM_CLASS)) Look(p->window, false);
        break;
      }
      default: break;
    }
    std::free(e);
  }
  xcb_flush(x_->c);
}

std::set<std::string> TWindowTitles::Titles(const std::string& instance) const {
  std::set<std::string> all;
  for (const auto& [window, titles] : titles_) {
    auto it = instances_.find(window);
    if (it != instances_.end() && it->second == instance) all.insert(titles.begin(), titles.end());
  }
  return all;
}

}  // namespace qm::test
