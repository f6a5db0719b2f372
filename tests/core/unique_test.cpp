// The owner template: every value it holds is closed exactly once, on every
// path, and the empty value never. A close function that records its calls
// shows a leak (missing) or a double close (twice).
#include "util/unique.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace vemlo {
namespace {

std::vector<int> closed;

// Like a file descriptor: -1 is empty, 0 is a value like any other.
struct CountingTraits {
  static int Empty() { return -1; }
  static void Close(int value) { closed.push_back(value); }
};
using Owner = Unique<int, CountingTraits>;

// An object whose constructor throws after its first member took a value,
// as a transport does when the connection fails after the engine exists.
struct HalfBuilt {
  Owner first;
  Owner second;
  HalfBuilt() : first(1) { throw std::runtime_error("connection refused"); }
};

struct Case {
  const char* name;
  std::function<void()> run;
  std::vector<int> closed;  // closed, in this order, by the end of run
};

TEST(UniqueTest, ClosesEachValueExactlyOnceOnEveryPath) {
  const Case cases[] = {
      {"held until the end of its scope", [] { Owner a(1); }, {1}},
      {"0 is a value, not the empty one", [] { Owner a(0); }, {0}},
      {"empty, by default or by the empty value, is never closed",
       [] {
         Owner a;
         Owner b(-1);
         EXPECT_FALSE(a);
         EXPECT_FALSE(b);
       },
       {}},
      {"move construction: the new owner closes, the old one not",
       [] {
         Owner a(1);
         Owner b(std::move(a));
         EXPECT_FALSE(a);
         EXPECT_EQ(b.Get(), 1);
       },
       {1}},
      {"move assignment over a held value closes that value at once",
       [] {
         Owner a(1);
         Owner b(2);
         b = std::move(a);
         EXPECT_EQ(closed, std::vector<int>{2});
         EXPECT_EQ(b.Get(), 1);
       },
       {2, 1}},
      {"move assignment of an empty owner over a held value",
       [] {
         Owner a;
         Owner b(2);
         b = std::move(a);
         EXPECT_FALSE(b);
       },
       {2}},
      {"move assignment to itself keeps the value",
       [] {
         Owner a(1);
         Owner& same = a;
         a = std::move(same);
         EXPECT_EQ(a.Get(), 1);
       },
       {1}},
      {"Release hands the value over: the owner closes nothing",
       [] {
         Owner a(1);
         EXPECT_EQ(a.Release(), 1);
         EXPECT_FALSE(a);
       },
       {}},
      {"Reset with a new value closes the old one, the end the new one",
       [] {
         Owner a(1);
         a.Reset(2);
         EXPECT_EQ(closed, std::vector<int>{1});
       },
       {1, 2}},
      {"Reset to empty closes once, the end not again",
       [] {
         Owner a(1), b;
         a.Reset();
         b.Reset();
       },
       {1}},
      {"an exception thrown while two are held closes both",
       [] {
         try {
           Owner a(1);
           Owner b(2);
           throw std::runtime_error("refused");
         } catch (const std::runtime_error&) {
         }
       },
       {2, 1}},
      {"an exception out of a constructor closes what its members took",
       [] {
         try {
           HalfBuilt built;
         } catch (const std::runtime_error&) {
         }
       },
       {1}},
      {"owners moved about as a growing vector reallocates",
       [] {
         std::vector<Owner> owners;
         for (int i = 1; i <= 5; ++i) owners.emplace_back(i);
         EXPECT_TRUE(closed.empty());
         std::sort(owners.begin(), owners.end(), [](const Owner& x, const Owner& y) { return x.Get() > y.Get(); });
       },
       {5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closed.clear();
    c.run();
    EXPECT_EQ(closed, c.closed) << "[" << c.name << "]";
  }
}

}  // namespace
}  // namespace vemlo
