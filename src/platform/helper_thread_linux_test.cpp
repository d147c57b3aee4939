#include <pthread.h>

#include <gtest/gtest.h>

#include "platform/helper_thread.h"

namespace {

size_t StackSizeOfThisThread() {
  size_t size = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

size_t DefaultStackSize() {
  size_t size = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) != 0) return 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

void* NoteStackSize(void* size) {
  *static_cast<size_t*>(size) = StackSizeOfThisThread();
  return nullptr;
}

// A helper's stack is what helpers need, not the main thread's limit, which
// would cost every helper 8 MB of address space; and it is the helper's own:
// the threads the host process starts afterwards get the defaults they had.
TEST(HelperThreadLinuxTest, HelpersGetTheirOwnStackSizeAndTheProcessKeepsItsDefault) {
  const size_t defaultBefore = DefaultStackSize();
  ASSERT_NE(defaultBefore, 0u);
  size_t helperStack = 0;
  HelperThread thread = StartHelperThread([&] { helperStack = StackSizeOfThisThread(); });
  ASSERT_TRUE(thread.joinable());
  thread.join();
  EXPECT_EQ(helperStack, kHelperThreadStack);

  EXPECT_EQ(DefaultStackSize(), defaultBefore);
  pthread_t plain;
  size_t plainStack = 0;
  ASSERT_EQ(pthread_create(&plain, nullptr, NoteStackSize, &plainStack), 0);
  pthread_join(plain, nullptr);
  EXPECT_EQ(plainStack, defaultBefore);
}

}  // namespace
