// The thread pool of `qbxpack create`: entries come back in order whatever
// thread prepared them, the stream step sees them one at a time in order,
// the limits on work ahead hold, and a failed delivery stops the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "qbxpack/entry_pipeline.h"

namespace qbx::test {
namespace {

using pack::PipelineLimits;
using pack::PipelineSteps;
using pack::runPipeline;

// A short, uneven pause, so that threads finish out of order.
void pause(size_t entry) { std::this_thread::sleep_for(std::chrono::microseconds((entry * 7919) % 400)); }

struct Log {
  std::mutex lock;
  std::vector<size_t> streamed, delivered;
  std::vector<int> stage;  // per entry: 1 prepared, 2 streamed, 3 finished
  std::atomic<size_t> prepared{0};
  size_t maxAhead = 0;
  uint64_t maxWeight = 0;
  std::vector<std::thread::id> threads;
};

PipelineSteps loggedSteps(Log& log, size_t count, bool withStream) {
  log.stage.assign(count, 0);
  PipelineSteps steps;
  steps.prepare = [&log](size_t i, unsigned) {
    pause(i);
    std::lock_guard<std::mutex> hold(log.lock);
    EXPECT_EQ(log.stage[i], 0);
    log.stage[i] = 1;
    log.prepared++;
    log.threads.push_back(std::this_thread::get_id());
    // Handed out and not delivered: this one and those between.
    log.maxAhead = std::max(log.maxAhead, i + 1 - log.delivered.size());
  };
  if (withStream) {
    steps.stream = [&log](size_t i) {
      std::lock_guard<std::mutex> hold(log.lock);
      EXPECT_EQ(log.stage[i], 1);
      log.stage[i] = 2;
      log.streamed.push_back(i);
    };
    steps.finish = [&log](size_t i, unsigned) {
      pause(i + 1);
      std::lock_guard<std::mutex> hold(log.lock);
      EXPECT_EQ(log.stage[i], 2);
      log.stage[i] = 3;
    };
  }
  steps.deliver = [&log, withStream](size_t i) {
    std::lock_guard<std::mutex> hold(log.lock);
    EXPECT_EQ(log.stage[i], withStream ? 3 : 1) << i;
    log.delivered.push_back(i);
    return true;
  };
  return steps;
}

std::vector<size_t> upTo(size_t n) {
  std::vector<size_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = i;
  return v;
}

TEST(EntryPipeline, DeliversAndStreamsInOrderOnAnyNumberOfThreads) {
  for (unsigned threads : {1u, 2u, 5u}) {
    for (bool withStream : {false, true}) {
      Log log;
      PipelineLimits limits;
      limits.threads = threads;
      limits.aheadLimit = 6;
      ASSERT_TRUE(runPipeline(60, loggedSteps(log, 60, withStream), limits));
      EXPECT_EQ(log.delivered, upTo(60)) << threads;
      if (withStream) {
        EXPECT_EQ(log.streamed, upTo(60)) << threads;
      }
      EXPECT_LE(log.maxAhead, 6u);
      if (threads == 1) {
        for (std::thread::id id : log.threads) EXPECT_EQ(id, std::this_thread::get_id());
      }
    }
  }
}

TEST(EntryPipeline, WeightLimitHoldsExceptForTheNextEntry) {
  // Entry 3 alone is heavier than the limit: it must still run.
  const std::vector<uint64_t> weights = {40, 40, 40, 150, 10, 10, 10, 60, 60, 60, 60, 5};
  Log log;
  std::atomic<uint64_t> inFlight{0}, maxInFlight{0};
  PipelineSteps steps = loggedSteps(log, weights.size(), false);
  auto prepare = steps.prepare;
  steps.prepare = [&](size_t i, unsigned worker) {
    uint64_t now = inFlight += weights[i];
    uint64_t seen = maxInFlight;
    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
    }
    prepare(i, worker);
  };
  auto deliver = steps.deliver;
  steps.deliver = [&](size_t i) {
    inFlight -= weights[i];
    return deliver(i);
  };
  steps.weight = [&](size_t i) { return weights[i]; };
  PipelineLimits limits;
  limits.threads = 4;
  limits.weightLimit = 100;
  ASSERT_TRUE(runPipeline(weights.size(), steps, limits));
  EXPECT_EQ(log.delivered, upTo(weights.size()));
  EXPECT_LE(maxInFlight.load(), 150u);
}

TEST(EntryPipeline, AFailedDeliveryStopsTheRun) {
  for (unsigned threads : {1u, 3u}) {
    Log log;
    PipelineSteps steps = loggedSteps(log, 100, true);
    auto deliver = steps.deliver;
    steps.deliver = [&](size_t i) { return deliver(i) && i != 9; };
    PipelineLimits limits;
    limits.threads = threads;
    limits.aheadLimit = 4;
    EXPECT_FALSE(runPipeline(100, steps, limits));
    EXPECT_EQ(log.delivered, upTo(10));
    // Nothing beyond the work allowed ahead of entry 9 was started.
    EXPECT_LE(log.prepared.load(), 13u);
  }
}

TEST(EntryPipeline, DefaultThreadsAreBoundedByMemory) {
  using pack::pipelineThreads;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const uint64_t mib = uint64_t(1) << 20;
  struct Case {
    unsigned requested;
    uint64_t perThread, memory;
    unsigned want;
  };
  const Case cases[] = {
      {0, 0, 0, cores},                   // no need known: one per core
      {0, 72 * mib, 0, cores},            // the machine does not say
      {0, 72 * mib, 1024 * 1024 * mib, cores},  // plenty
      {0, 72 * mib, 288 * mib, std::min(cores, 2u)},  // half holds two coders
      {0, 72 * mib, 100 * mib, 1},        // not even one: still one
      {3, 72 * mib, 100 * mib, 3},        // asked for: granted
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pipelineThreads(c.requested, c.perThread, c.memory), c.want)
        << c.requested << " requested, " << c.perThread / mib << " MiB each, " << c.memory / mib << " MiB";
  }
}

}  // namespace
}  // namespace qbx::test
