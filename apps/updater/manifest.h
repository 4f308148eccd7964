// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update manifest as a value: what the updater reads from the loaded
// XML document, with every element that may be missing kept optional, so
// that each described outcome of a missing element stays possible.
//
// Every look-up is Find on the children of the element above it, starting
// at the document element: names match without regard to letter case and
// of several equal names the last one counts. A value is the element's
// Value as the XML reader gives it.

#include <optional>
#include <string>
#include <vector>

#include "xml/simple_xml.h"

namespace qm {

// One child of "Files", whatever its kind: a comment or a text run is an
// entry without Origine and Destination.
struct TManifestEntry {
  std::string Name;  // the element's name ('' for a comment or a text run)
  std::optional<std::string> Origine;
  std::optional<std::string> Destination;

  // The path of a field below the document element, for messages.
  std::string PathOf(const char* field) const;
};

struct TManifest {
  bool HasApplication = false;
  std::optional<std::string> Name;
  std::optional<std::string> Version;
  std::optional<std::string> ExecuteBefore;
  std::optional<std::string> Execute;
  bool HasFiles = false;
  std::vector<TManifestEntry> Files;  // in document order

  // What makes an update start: "Application" with "Name" and "Version".
  bool Startable() const { return HasApplication && Name && Version; }
  // "<Name> (Version <Version>)"; only for a startable manifest.
  std::string Caption() const;
  // Why the manifest is not startable: the missing element's description.
  std::string WhyNotStartable() const;
};

// Reads the manifest out of a loaded document. Never throws.
TManifest ReadManifest(TSimpleXML& document);

// The description of a missing element at `path` (e.g. "Application/Execute").
std::string MissingElement(const std::string& path);

}  // namespace qm
