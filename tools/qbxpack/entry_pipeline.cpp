#include "qbxpack/entry_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qbx::pack {
namespace {

enum class Stage : uint8_t { Waiting, Preparing, Prepared, Streaming, Finishing, Ready };

// The shared state; every field is guarded by `lock`.
class Pipeline {
 public:
  Pipeline(size_t count, const PipelineSteps& steps, const PipelineLimits& limits)
      : count_(count), steps_(steps), limits_(limits), stages_(count, Stage::Waiting) {}

  bool run() {
    std::vector<std::thread> others;
    for (unsigned worker = 1; worker < limits_.threads; worker++)
      others.emplace_back([this, worker] { work(worker); });
    const bool completed = lead();
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;  // also when deliver failed: no further step starts
    }
    wake_.notify_all();
    for (std::thread& t : others) t.join();
    return completed;
  }

 private:
  struct Job {
    size_t entry = 0;
    bool finish = false;
  };

  uint64_t weightOf(size_t entry) const { return steps_.weight ? steps_.weight(entry) : 0; }

  // A parallel step that may start now: a finish first (it frees the
  // entry's memory soonest), else the next entry's prepare when admitted.
  bool takeJob(Job& job) {
    if (!finishQueue_.empty()) {
      job = {finishQueue_.front(), true};
      finishQueue_.pop_front();
      stages_[job.entry] = Stage::Finishing;
      return true;
    }
    if (nextPrepare_ >= count_) return false;
    const uint64_t weight = weightOf(nextPrepare_);
    const bool admitted = nextPrepare_ == delivered_ || (nextPrepare_ - delivered_ < limits_.aheadLimit &&
                                                         aheadWeight_ + weight <= limits_.weightLimit);
    if (!admitted) return false;
    job = {nextPrepare_++, false};
    aheadWeight_ += weight;
    stages_[job.entry] = Stage::Preparing;
    return true;
  }

  // Runs a job outside the lock and records where the entry stands.
  void runJob(const Job& job, unsigned worker, std::unique_lock<std::mutex>& held) {
    held.unlock();
    if (job.finish) {
      steps_.finish(job.entry, worker);
    } else if (steps_.prepare) {
      steps_.prepare(job.entry, worker);
    }
    held.lock();
    stages_[job.entry] = job.finish || (!steps_.stream && !steps_.finish) ? Stage::Ready
                         : steps_.stream                                   ? Stage::Prepared
                                                                           : Stage::Finishing;
    if (stages_[job.entry] == Stage::Finishing) finishQueue_.push_back(job.entry);
    wake_.notify_all();
  }

  void work(unsigned worker) {
    std::unique_lock<std::mutex> held(lock_);
    while (!stop_) {
      Job job;
      if (takeJob(job)) {
        runJob(job, worker, held);
      } else {
        wake_.wait(held);
      }
    }
  }

  // The caller's loop: deliver, stream, or help with the parallel steps.
  bool lead() {
    std::unique_lock<std::mutex> held(lock_);
    while (delivered_ < count_) {
      if (stages_[delivered_] == Stage::Ready) {
        const size_t entry = delivered_;
        held.unlock();
        const bool ok = !steps_.deliver || steps_.deliver(entry);
        held.lock();
        if (!ok) return false;
        aheadWeight_ -= weightOf(entry);
        delivered_++;
        wake_.notify_all();
        continue;
      }
      if (steps_.stream && nextStream_ < count_ && stages_[nextStream_] == Stage::Prepared) {
        const size_t entry = nextStream_++;
        stages_[entry] = Stage::Streaming;
        held.unlock();
        steps_.stream(entry);
        held.lock();
        stages_[entry] = steps_.finish ? Stage::Finishing : Stage::Ready;
        if (steps_.finish) finishQueue_.push_back(entry);
        wake_.notify_all();
        continue;
      }
      Job job;
      if (takeJob(job)) {
        runJob(job, 0, held);
      } else {
        wake_.wait(held);
      }
    }
    return true;
  }

  const size_t count_;
  const PipelineSteps& steps_;
  const PipelineLimits limits_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Stage> stages_;
  std::deque<size_t> finishQueue_;
  size_t nextPrepare_ = 0;
  size_t nextStream_ = 0;
  size_t delivered_ = 0;
  uint64_t aheadWeight_ = 0;  // of the entries handed out and not delivered
  bool stop_ = false;
};

}  // namespace

bool runPipeline(size_t count, const PipelineSteps& steps, const PipelineLimits& limits) {
  PipelineLimits checked = limits;
  checked.threads = std::max(1u, checked.threads);
  checked.aheadLimit = std::max<size_t>(1, checked.aheadLimit);
  Pipeline pipeline(count, steps, checked);
  return pipeline.run();
}

unsigned pipelineThreads(unsigned requested, uint64_t perThread, uint64_t memory) {
  if (requested != 0) return requested;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Half the memory: the rest is for the files read ahead, what has been
  // coded and not yet written, and everything else the machine runs.
  if (perThread == 0 || memory == 0) return cores;
  return static_cast<unsigned>(std::clamp<uint64_t>(memory / 2 / perThread, 1, cores));
}

}  // namespace qbx::pack
