// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "platform/component/component.h"

namespace qm {
namespace {

// Follows the lifetime of owned components through one shared log: a Logged object adds a line
// when it is destroyed and when it lets go of a destroyed ref. Both tests clear g_log first,
// because its entries outlive the test that made them. The log's order then shows the order of
// destruction.
std::vector<std::string> g_log;

class Logged : public TComponent {
 public:
  Logged(TComponent* owner, std::string name) : TComponent(owner) { SetName(std::move(name)); }
  ~Logged() override { g_log.push_back("~" + Name()); }
  TComponent* ref = nullptr;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    if (op == TOperation::opRemove && c == ref) {
      ref = nullptr;
      g_log.push_back(Name() + " drops " + c->Name());
    }
  }
};

TEST(Component, OwnerFreesItsComponentsLastFirstAndReferencesAreDropped) {
  g_log.clear();
  auto* owner = new Logged(nullptr, "owner");
  auto* a = new Logged(owner, "a");
  auto* b = new Logged(owner, "b");
  b->ref = a;
  b->FreeNotification(a);
  EXPECT_EQ(owner->Components().size(), 2u);
  // Logged's destructor body logs before the base class frees the children, so "~owner" comes
  // first. b goes before a and so never logs "b drops a".
  delete owner;
  EXPECT_EQ(g_log, (std::vector<std::string>{"~owner", "~b", "~a"}));
}

TEST(Component, DestroyedComponentNotifiesItsReferrers) {
  g_log.clear();
  Logged owner(nullptr, "owner");
  auto* a = new Logged(&owner, "a");
  auto* b = new Logged(&owner, "b");
  b->ref = a;
  b->FreeNotification(a);
  delete a;
  EXPECT_EQ(b->ref, nullptr);
  EXPECT_EQ(owner.Components().size(), 1u);
}

}  // namespace
}  // namespace qm
