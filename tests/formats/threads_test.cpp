// The parts of a step run at once: each exactly once, part 0 on the calling thread, the others on
// threads of their own; a failing part ends only itself, and the first failure by part number is
// what the caller sees once every part has ended.
#include "formats/Threads.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace korvane {
namespace {

TEST(OnThreads, RunsEachPartOnceAndPartZeroHere) {
  for (std::size_t parts : {0u, 1u, 2u, 7u}) {
    std::vector<std::atomic<int>> runs(parts);
    std::vector<std::thread::id> where(parts);
    detail::onThreads(parts, [&](std::size_t p) {
      ++runs[p];
      where[p] = std::this_thread::get_id();
    });
    std::set<std::thread::id> threads;
    for (std::size_t p = 0; p < parts; ++p) {
      EXPECT_EQ(runs[p], 1) << parts << " parts, part " << p;
      threads.insert(where[p]);
    }
    if (parts > 0) {
      EXPECT_EQ(where[0], std::this_thread::get_id()) << parts << " parts";
    }
    EXPECT_EQ(threads.size(), parts) << "a thread per part";
  }
}

TEST(OnThreads, RethrowsTheFirstFailureByPartOnceAllHaveEnded) {
  // Part 3 fails at once and part 1 only after every other part is done: the caller still sees
  // part 1's failure, and no part is cut short by another's.
  std::atomic<int> finished{0};
  constexpr std::size_t parts = 6;
  try {
    detail::onThreads(parts, [&](std::size_t p) {
      if (p == 3)
        throw std::runtime_error("part 3");
      if (p == 1) {
        while (finished.load() < int(parts) - 2)
          std::this_thread::yield();
        throw std::runtime_error("part 1");
      }
      ++finished;
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "part 1");
  }
  EXPECT_EQ(finished.load(), int(parts) - 2);
}

// With no thread to be had, every part still runs, on the calling thread, and the call returns.
// A child process that may have no more tasks than it has (root is not bound by the limit, so a
// child run by root first becomes an unprivileged user) stands for a system out of threads.
TEST(OnThreads, RunsEveryPartHereWhenNoThreadCanStart) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(2);
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0)
      _exit(2);
    try {
      std::thread probe([] {});
      probe.join();
      _exit(3); // threads could still start: nothing shown
    } catch (const std::system_error&) {
    }
    std::vector<std::thread::id> where(5);
    detail::onThreads(where.size(), [&](std::size_t p) { where[p] = std::this_thread::get_id(); });
    for (const std::thread::id& id : where)
      if (id != std::this_thread::get_id())
        _exit(1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal: " << status;
  if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3)
    GTEST_SKIP() << "no way here to keep a process from starting threads";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a part ran elsewhere than on the calling thread";
}

} // namespace
} // namespace korvane
