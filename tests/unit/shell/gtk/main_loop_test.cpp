#include "shell/gtk/main_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace wsp::test {
namespace {

using wsp::gtk::MainLoop;

// What the main thread would run before it next sleeps.
void settle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainLoop, LazyPostsWaitForAHeldFrameAndKeepTheOrderOfPlainOnes) {
  MainLoop loop;
  std::vector<int> ran;
  auto note = [&](int n) { return [&ran, n] { ran.push_back(n); }; };

  ASSERT_TRUE(loop.post_lazy(note(1)));
  settle();
  EXPECT_EQ(ran, (std::vector<int>{1})) << "with no frame to wait for, a lazy post runs at once";

  loop.hold_frame_drain();
  ASSERT_TRUE(loop.post_lazy(note(2)));
  ASSERT_TRUE(loop.post_lazy(note(3)));
  settle();
  EXPECT_EQ(ran, (std::vector<int>{1})) << "a held frame takes lazy posts";
  EXPECT_FALSE(loop.try_release_frame_drain()) << "the frame cannot go while posts wait for it";
  loop.drain_lazy();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

  ASSERT_TRUE(loop.post_lazy(note(4)));
  ASSERT_TRUE(loop.post(note(5)));
  loop.drain_lazy();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3})) << "the frame leaves a plain post, and what came before it, to its drain";
  settle();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));

  EXPECT_TRUE(loop.try_release_frame_drain());
  ASSERT_TRUE(loop.post_lazy(note(6)));
  settle();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6})) << "once the frame has gone, lazy posts run at once again";
}

TEST(MainLoop, WhatWaitedForFramesRunsOnceTheLastOfThemGoes) {
  MainLoop loop;
  std::vector<int> ran;
  loop.hold_frame_drain();  // two shown overlays
  loop.hold_frame_drain();
  ASSERT_TRUE(loop.post_lazy([&] { ran.push_back(1); }));
  loop.release_frame_drain();  // one hidden
  settle();
  EXPECT_TRUE(ran.empty()) << "the other overlay's frame still takes it";
  loop.release_frame_drain();  // the other destroyed
  settle();
  EXPECT_EQ(ran, (std::vector<int>{1}));
}

}  // namespace
}  // namespace wsp::test
