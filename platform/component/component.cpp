// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/component/component.h"

#include <algorithm>

namespace qm {

namespace {
void EraseOne(std::vector<TComponent*>& list, TComponent* c) {
  auto it = std::find(list.begin(), list.end(), c);
  if (it != list.end()) list.erase(it);
}
}  // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->InsertOwned(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Tell everyone who asked; they drop their references to us.
  std::vector<TComponent*> notified;
  // Handlers called in the loop may add or drop links on this object, so it walks a local list
  // they cannot resize.
  notified.swap(notified_);
  for (TComponent* other : notified) {
    // Drop the back link first, or the other's destructor would later call into this freed object.
    EraseOne(other->notified_, this);
    other->Notification(this, TOperation::opRemove);
  }
  // Destroy what we own, last created first.
  while (!owned_.empty()) {
    TComponent* child = owned_.back();
    child->BeforeDestruction();
    owned_.pop_back();
    // With no owner set, the child's destructor skips RemoveOwned, so no opRemove arrives for
    // children deleted here.
    child->owner_ = nullptr;
    delete child;
  }
  if (owner_) owner_->RemoveOwned(this);
}

void TComponent::InsertOwned(TComponent* c) {
  owned_.push_back(c);
  // Runs inside the new component's base constructor, so a handler can use only its TComponent
  // part.
  Notification(c, TOperation::opInsert);
}

void TComponent::RemoveOwned(TComponent* c) {
  EraseOne(owned_, c);
  if (!destroying_) Notification(c, TOperation::opRemove);
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  if (std::find(notified_.begin(), notified_.end(), other) == notified_.end()) {
    // Both sides store the link, so checking one list for duplicates covers both.
    notified_.push_back(other);
    other->notified_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  EraseOne(notified_, other);
  EraseOne(other->notified_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace qm
