// The read changes and their queue: each change taken once and in order,
// a change still being read waited for, the bounds and what goes past them.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tessaron/platform/pasteboard.hpp"

namespace {

using namespace tessaron::platform;
using namespace std::chrono_literals;

std::unique_ptr<ReadChange> text_change(std::int64_t count, const std::string& text) {
  return std::make_unique<ReadChange>(count, std::vector<ReadItem>{{{"public.utf8-plain-text", PasteboardData{text.size(), text}}}});
}

std::vector<std::int64_t> take_all(ChangeQueue& queue, std::int64_t up_to) {
  std::vector<std::int64_t> out;
  while (auto change = queue.take(up_to, 0ms)) out.push_back(change->change_count());
  return out;
}

TEST(ReadChange, ReadsAnswerFromMemoryWithinTheirBound) {
  ReadChange change(7, {{{"public.utf8-plain-text", PasteboardData{5, "hello"}},
                         {"public.png", PasteboardData{9'000'000, std::nullopt}},
                         {"com.example.refused", std::nullopt}}});
  EXPECT_EQ(change.change_count(), 7);
  EXPECT_EQ(change.held_bytes(), 5U);
  EXPECT_EQ(change.types(), (std::vector<std::string>{"public.utf8-plain-text", "public.png", "com.example.refused"}));
  auto items = change.items();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0]->data("public.utf8-plain-text", 5)->bytes, "hello");
  auto cut = items[0]->data("public.utf8-plain-text", 4);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->length, 5U);
  EXPECT_FALSE(cut->bytes);
  EXPECT_EQ(items[0]->data("public.png", 1 << 30)->length, 9'000'000U);
  EXPECT_FALSE(items[0]->data("public.png", 1 << 30)->bytes);
  EXPECT_FALSE(items[0]->data("com.example.refused", 100));
  EXPECT_FALSE(items[0]->data("public.html", 100));
}

TEST(ChangeQueue, EachChangeOnceInTheOrderOfItsCount) {
  ChangeQueue queue(8, 1 << 20);
  for (std::int64_t count : {1, 2, 3}) queue.announce(count);
  queue.announce(2);  // not above the last: ignored
  queue.complete(text_change(2, "b"));
  queue.complete(text_change(1, "a"));
  // The third is still being read: it is not skipped, and stays for later.
  EXPECT_EQ(take_all(queue, 3), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(queue.holds(3));
  EXPECT_TRUE(queue.complete(text_change(3, "c")));
  EXPECT_EQ(take_all(queue, 2), std::vector<std::int64_t>{});  // above the count asked for
  EXPECT_EQ(take_all(queue, 3), std::vector<std::int64_t>{3});
  EXPECT_EQ(take_all(queue, 3), std::vector<std::int64_t>{});
  // A change already taken is not held again.
  EXPECT_FALSE(queue.complete(text_change(3, "c")));
  EXPECT_EQ(take_all(queue, 3), std::vector<std::int64_t>{});
}

TEST(ChangeQueue, ADroppedChangeLetsTheNextOneThrough) {
  ChangeQueue queue(8, 1 << 20);
  queue.announce(1);
  queue.announce(2);
  queue.complete(text_change(2, "b"));
  queue.drop(1);
  EXPECT_EQ(take_all(queue, 5), std::vector<std::int64_t>{2});
}

TEST(ChangeQueue, PastItsBoundsTheOldestGoesAndNeverTheNewest) {
  // By number: five changes, three held.
  ChangeQueue few(3, 1 << 20);
  for (std::int64_t count = 1; count <= 5; ++count) few.announce(count);
  EXPECT_FALSE(few.holds(2));
  EXPECT_FALSE(few.hold(1, 10));  // its read may stop
  for (std::int64_t count = 3; count <= 5; ++count) EXPECT_TRUE(few.complete(text_change(count, "x")));
  EXPECT_EQ(take_all(few, 5), (std::vector<std::int64_t>{3, 4, 5}));

  // By bytes, counting what is still being read.
  ChangeQueue small(8, 10);
  small.announce(1);
  EXPECT_TRUE(small.hold(1, 6));
  small.announce(2);
  EXPECT_TRUE(small.hold(2, 6));  // 12 bytes: the oldest goes
  EXPECT_FALSE(small.holds(1));
  EXPECT_TRUE(small.complete(text_change(2, "abcdef")));
  // The newest alone over the bound still stays.
  small.announce(3);
  EXPECT_TRUE(small.complete(text_change(3, std::string(20, 'x'))));
  EXPECT_EQ(take_all(small, 3), std::vector<std::int64_t>{3});
}

TEST(ChangeQueue, TakingWaitsForTheChangeBeingRead) {
  ChangeQueue queue(8, 1 << 20);
  queue.announce(1);
  EXPECT_EQ(queue.take(1, 20ms), nullptr);  // the wait ended first
  auto taken = std::async(std::launch::async, [&] { return queue.take(1, 60s); });
  std::this_thread::sleep_for(20ms);
  queue.complete(text_change(1, "late"));
  auto change = taken.get();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->change_count(), 1);

  // Dropping the change being read, or everything, ends the wait.
  queue.announce(2);
  auto dropped = std::async(std::launch::async, [&] { return queue.take(2, 60s); });
  queue.drop(2);
  EXPECT_EQ(dropped.get(), nullptr);
  queue.announce(3);
  auto cleared = std::async(std::launch::async, [&] { return queue.take(3, 60s); });
  queue.clear();
  EXPECT_EQ(cleared.get(), nullptr);
}

}  // namespace
