// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "tests/support/fake_components.h"

namespace qm {
namespace {

using test::TMemoryInput;
using test::TPassThrough;

// Checks how converters and inputs handle their links and locks: a converter assigned to itself,
// locks released along a chain of two pass-throughs, an input deleted while assigned, and a
// FinishReading that throws inside ResetInput. A TComponent on the stack owns the components, so a
// test deletes one only when that is the point.
TEST(AudioConverter, ItselfAsInputIsIgnored) {
  TComponent owner;
  auto* in = new TMemoryInput(&owner, {1, 2, 3});
  auto* conv = new TPassThrough(&owner);
  conv->SetInput(in);
  conv->SetInput(conv);
  EXPECT_EQ(conv->Input(), in);
}

TEST(AudioConverter, ReleaseInputLocksClearsTheWholeChain) {
  TComponent owner;
  auto* in = new TMemoryInput(&owner, {});
  auto* a = new TPassThrough(&owner);
  auto* b = new TPassThrough(&owner);
  a->SetInput(in);
  b->SetInput(a);
  a->InputLock.Lock();
  b->InputLock.Lock();
  // Called on the last converter only, so the lock of a, one step upstream, clears only if the
  // release follows the chain.
  b->ReleaseInputLocks();
  EXPECT_FALSE(a->InputLock.IsSet());
  EXPECT_FALSE(b->InputLock.IsSet());
}

TEST(AudioConverter, ADestroyedInputIsDropped) {
  TComponent owner;
  auto* in = new TMemoryInput(&owner, {});
  auto* conv = new TPassThrough(&owner);
  conv->SetInput(in);
  delete in;
  EXPECT_EQ(conv->Input(), nullptr);
}

TEST(AudioConverter, ResetInputIgnoresFinishErrors) {
  class Failing : public TMemoryInput {
   public:
    using TMemoryInput::TMemoryInput;
    void FinishReading() override { throw EAudioException("close failed"); }
  };
  TComponent owner;
  auto* in = new Failing(&owner, {});
  in->StartReading();
  EXPECT_NO_THROW(in->ResetInput());
  EXPECT_FALSE(in->Busy);
}

}  // namespace
}  // namespace qm
