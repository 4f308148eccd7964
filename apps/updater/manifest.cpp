// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/updater/manifest.h"

#include "apps/updater/updater_texts.h"

namespace qm {

namespace {

// Accepts a null parent, so ReadManifest can pass on an "Application" that was not found and get
// nullopt for each of its fields. A child that exists gives a string, even an empty one; only a
// missing child gives nullopt.
std::optional<std::string> ValueOf(TSimpleXMLElem* parent, std::string_view name) {
  if (!parent || parent->ChildCount() == 0) return std::nullopt;
  TSimpleXMLElem* child = parent->Children().Find(name);
  if (!child) return std::nullopt;
  return std::string(child->Value());
}

}  // namespace

std::string MissingElement(const std::string& path) { return sxe::FormatXmlError(kMissingElement, path); }

// For an entry named "a" and the field "Origine" this gives "Files/a/Origine".
std::string TManifestEntry::PathOf(const char* field) const { return "Files/" + Name + "/" + field; }

std::string TManifest::Caption() const { return Name.value_or("") + " (Version " + Version.value_or("") + ")"; }

// Tests the outer element before its children, so only the first gap is named. The result is empty
// exactly when Startable() is true.
std::string TManifest::WhyNotStartable() const {
  if (!HasApplication) return MissingElement("Application");
  if (!Name) return MissingElement("Application/Name");
  if (!Version) return MissingElement("Application/Version");
  return {};
}

TManifest ReadManifest(TSimpleXML& document) {
  TManifest m;
  TSimpleXMLElems& top = document.DocumentElement().Children();
  TSimpleXMLElem* application = top.Find("Application");
  m.HasApplication = application != nullptr;
  m.Name = ValueOf(application, "Name");
  m.Version = ValueOf(application, "Version");
  m.ExecuteBefore = ValueOf(application, "ExecuteBefore");
  m.Execute = ValueOf(application, "Execute");
  TSimpleXMLElem* files = top.Find("Files");
  m.HasFiles = files != nullptr;
  if (files) {
    int count = files->ChildCount();
    m.Files.reserve(static_cast<size_t>(count));
    // Walks by position and not by name, so entries with equal names each keep their own place in
    // Files.
    for (int i = 0; i < count; ++i) {
      TSimpleXMLElem* node = files->Children().At(i);
      m.Files.push_back({std::string(node->Name()), ValueOf(node, "Origine"), ValueOf(node, "Destination")});
    }
  }
  return m;
}

}  // namespace qm
