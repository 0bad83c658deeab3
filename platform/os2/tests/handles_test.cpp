// The handle table every layer keeps its records in: which numbers it hands out, what a closed
// handle does, records outliving their handle, many threads at once, and use during exit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#include "os2/handles.h"

namespace {

struct HandleValuesCase {
  std::uint8_t first;
  std::uint8_t last;
  os2::HandleReuse reuse;
  std::vector<unsigned> handedOut;  // five adds in a row, nothing closed
};

TEST(HandleTable, HandsOutEachValueOnceAndNeverZero) {
  const HandleValuesCase cases[] = {
      {1, 255, os2::HandleReuse::Never, {1, 2, 3, 4, 5}},
      // 0 is never a handle, even when asked to start there
      {0, 255, os2::HandleReuse::Never, {1, 2, 3, 4, 5}},
      {0x40, 255, os2::HandleReuse::Never, {0x40, 0x41, 0x42, 0x43, 0x44}},
      // used up: no wrap to 0 and no reuse from the start
      {253, 255, os2::HandleReuse::Never, {253, 254, 255, 0, 0}},
      {7, 8, os2::HandleReuse::Never, {7, 8, 0, 0, 0}},
      // a wrapping table never wraps to 0 nor onto an open handle
      {253, 255, os2::HandleReuse::AfterWrap, {253, 254, 255, 0, 0}},
      {0, 2, os2::HandleReuse::AfterWrap, {1, 2, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << unsigned(c.first) << " last " << unsigned(c.last)
                                    << (c.reuse == os2::HandleReuse::Never ? " never" : " after wrap"));
    os2::HandleTable<std::uint8_t, int> table(c.first, c.last, c.reuse);
    std::vector<unsigned> got;
    for (int i = 0; i < 5; ++i) got.push_back(table.add(std::make_shared<int>(i)));
    EXPECT_EQ(got, c.handedOut);
    EXPECT_FALSE(table.contains(0));
  }
}

TEST(HandleTable, AWrappingTableGivesBackAClosedValueOnlyAfterTheRest) {
  os2::HandleTable<std::uint8_t, int> table(1, 4, os2::HandleReuse::AfterWrap);
  for (unsigned expected : {1u, 2u, 3u, 4u}) EXPECT_EQ(table.add(std::make_shared<int>(0)), expected);
  EXPECT_EQ(table.add(std::make_shared<int>(0)), 0u);  // all four open
  table.remove(2);
  EXPECT_EQ(table.add(std::make_shared<int>(0)), 2u);
  table.remove(1);
  table.remove(3);
  EXPECT_EQ(table.add(std::make_shared<int>(0)), 3u);  // the next in turn, not the lowest free
  EXPECT_EQ(table.add(std::make_shared<int>(0)), 1u);
  EXPECT_EQ(table.add(std::make_shared<int>(0)), 0u);
  EXPECT_TRUE(table.issued(4));
}

template <class Lock>
class HandleTableLifecycle : public testing::Test {};
using LockKinds = testing::Types<std::mutex, os2::NoLock>;
TYPED_TEST_SUITE(HandleTableLifecycle, LockKinds);

TYPED_TEST(HandleTableLifecycle, AClosedHandleIsUnknownAndNeverComesBack) {
  os2::HandleTable<std::uintptr_t, std::string, TypeParam> table(0x1000);
  const auto a = table.add(std::make_shared<std::string>("a"));
  const auto b = table.add(std::make_shared<std::string>("b"));
  ASSERT_EQ(a, 0x1000u);
  ASSERT_EQ(*table.find(b), "b");

  ASSERT_NE(table.remove(a), nullptr);
  EXPECT_EQ(table.find(a), nullptr);
  EXPECT_EQ(table.remove(a), nullptr);  // a second close of the same handle fails
  EXPECT_EQ(table.visit(a, [](std::string&) { return 1; }, 0), 0);
  // The freed value is not handed out again; it stays known as once issued.
  const auto c = table.add(std::make_shared<std::string>("c"));
  EXPECT_EQ(c, 0x1002u);
  EXPECT_EQ(table.findIf([](const std::string& s) { return s != "b"; }), table.find(c));
  EXPECT_EQ(table.findIf([](const std::string& s) { return s == "a"; }), nullptr);
  EXPECT_TRUE(table.issued(a));
  EXPECT_FALSE(table.issued(c + 1));
  EXPECT_FALSE(table.issued(0));
  EXPECT_EQ(table.add(nullptr), 0u);

  std::vector<std::uintptr_t> open;
  for (const auto& [h, entry] : table.entries()) open.push_back(h);
  EXPECT_EQ(open, (std::vector<std::uintptr_t>{b, c}));  // the order they were handed out in
}

TEST(HandleTable, RecordsLearnTheirHandleBeforeAnyoneCanFindThem) {
  struct Record {
    unsigned self = 0;
  };
  os2::HandleTable<unsigned, Record> table(0x10);
  const unsigned h = table.add(std::make_shared<Record>(), [](Record& r, unsigned id) { r.self = id; });
  EXPECT_EQ(table.find(h)->self, h);
}

TEST(HandleTable, AdoptedHandlesAreCountedAndSteppedOver) {
  os2::HandleTable<unsigned, unsigned> table(1);
  EXPECT_FALSE(table.adopt(0, std::make_shared<unsigned>(1)));
  EXPECT_TRUE(table.adopt(2, std::make_shared<unsigned>(1)));
  EXPECT_FALSE(table.adopt(2, std::make_shared<unsigned>(1)));
  EXPECT_EQ(table.add(std::make_shared<unsigned>(0)), 1u);
  EXPECT_EQ(table.add(std::make_shared<unsigned>(0)), 3u);  // 2 belongs to someone else

  // A count per handle (loads of one module): taking and dropping references is one step.
  const auto take = [&](unsigned h) {
    table.update(h, [](std::shared_ptr<unsigned>& slot) {
      if (slot) {
        ++*slot;
      } else {
        slot = std::make_shared<unsigned>(1);
      }
    });
  };
  const auto drop = [&](unsigned h) {
    return table.update(h, [](std::shared_ptr<unsigned>& slot) {
      if (!slot) return false;
      if (--*slot == 0) slot.reset();
      return true;
    });
  };
  take(9);
  take(9);
  EXPECT_TRUE(drop(9));
  EXPECT_TRUE(table.contains(9));
  EXPECT_TRUE(drop(9));
  EXPECT_FALSE(table.contains(9));
  EXPECT_FALSE(drop(9));
  take(0);
  EXPECT_FALSE(table.contains(0));
}

// A lock that knows when the calling thread holds it.
struct WatchedLock {
  static inline thread_local int held = 0;
  std::mutex m;
  void lock() {
    m.lock();
    ++held;
  }
  void unlock() {
    --held;
    m.unlock();
  }
};

TEST(HandleTable, ARecordClosedWhileInUseLivesUntilItsLastUserLetsGo) {
  struct Record {
    int value = 0;
    bool* ended = nullptr;
    bool* endedUnderLock = nullptr;
    ~Record() {
      *ended = true;
      *endedUnderLock = WatchedLock::held > 0;
    }
  };
  os2::HandleTable<unsigned, Record, WatchedLock> table;
  bool ended = false, endedUnderLock = false;
  const auto record = [&](int value) {
    auto r = std::make_shared<Record>();
    r->value = value;
    r->ended = &ended;
    r->endedUnderLock = &endedUnderLock;
    return r;
  };
  const unsigned h = table.add(record(7));
  std::shared_ptr<Record> user = table.find(h);

  std::thread closer([&] { table.remove(h); });
  closer.join();
  EXPECT_EQ(table.find(h), nullptr);
  EXPECT_FALSE(ended);
  EXPECT_EQ(user->value, 7);
  user.reset();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(endedUnderLock);

  // The last reference dropped by the table itself is released outside its lock as well.
  ended = false;
  const unsigned g = table.add(record(8));
  table.update(g, [](std::shared_ptr<Record>& slot) { slot.reset(); });
  EXPECT_TRUE(ended);
  EXPECT_FALSE(endedUnderLock);
  ended = false;
  const unsigned k = table.add(record(9));
  table.remove(k);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(endedUnderLock);
}

TEST(HandleTable, ManyThreadsOpenUseAndCloseAtOnce) {
  struct Record {
    std::uintptr_t self = 0;
    int uses = 0;  // guarded by the table's lock (visit)
  };
  os2::HandleTable<std::uintptr_t, Record> table(0x10001);
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  std::vector<std::vector<std::uintptr_t>> issued(kThreads);
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const auto h = table.add(std::make_shared<Record>(), [](Record& r, std::uintptr_t id) { r.self = id; });
        issued[t].push_back(h);
        const auto mine = table.find(h);
        if (!mine || mine->self != h) ++faults[t];
        table.visit(h, [](Record& r) { return ++r.uses; }, 0);
        // Another thread's record, held while its owner closes it.
        for (const auto& [other, entry] : table.entries())
          if (entry->self != other) ++faults[t];
        if (table.remove(h) != mine) ++faults[t];
        if (table.find(h) != nullptr) ++faults[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::uintptr_t> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[t], 0) << "thread " << t;
    all.insert(issued[t].begin(), issued[t].end());
  }
  EXPECT_EQ(all.size(), std::size_t{kThreads * kRounds});
  EXPECT_EQ(all.count(0), 0u);
  EXPECT_EQ(table.size(), 0u);
}

// ---- exit ---------------------------------------------------------------------------------
struct ExitProbe {
  ~ExitProbe() { _exit(3); }  // a table torn down at exit takes its records with it
};
using ExitTable = os2::HandleTable<unsigned, ExitProbe>;
ExitTable& exitTable() {
  static os2::Immortal<ExitTable> table;
  return *table;
}
unsigned exitHandle = 0;
void lookUpDuringExit() { _exit(exitTable().find(exitHandle) ? 7 : 8); }

TEST(HandleTableDeathTest, StaysUsableWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Registered before the table exists, so it runs after the table would have been
        // destroyed, as a detached thread's call during the exit handlers would.
        std::atexit(lookUpDuringExit);
        exitHandle = exitTable().add(std::make_shared<ExitProbe>());
        std::exit(0);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
