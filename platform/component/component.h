// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Component ownership and removal notification.
//
// A component may have an owner; the owner destroys the components it owns
// when it is destroyed itself (last created first). A component that refers
// to another one asks to be told when that one goes away (FreeNotification);
// it then receives Notification(other, TOperation::opRemove) from the dying
// component's destructor and drops its reference.
//
// All of this runs on the thread that owns the components (the window's
// main thread); it takes no locks.

#include <string>
#include <vector>

namespace qm {

enum class TOperation { opInsert, opRemove };

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();

  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  const std::vector<TComponent*>& Components() const { return owned_; }

  // Ask `other` to notify this component when it is destroyed. Symmetric:
  // either side's destruction tells the other one.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  // Called by the owner right before it deletes the component, while the
  // object is still whole (virtual calls still reach the concrete class).
  // Components with a thread end it here.
  virtual void BeforeDestruction() {}

 protected:
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void InsertOwned(TComponent* c);
  void RemoveOwned(TComponent* c);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> owned_;
  std::vector<TComponent*> notified_;
  bool destroying_ = false;
};

}  // namespace qm
