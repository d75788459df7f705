// Work on a list of entries spread over threads, handed back in entry order.
//
// Each entry passes through up to three steps and is then delivered:
//   prepare  any thread, several entries at once (read a file, plan or code
//            an entry that starts from a fresh coder);
//   stream   in entry order, one entry at a time, on the calling thread (the
//            coder of a solid stream, whose state runs from entry to entry);
//   finish   any thread again (encrypt what the stream step made);
//   deliver  in entry order, on the calling thread (write the entry).
// The calling thread is one of the threads: it delivers or streams what is
// due and otherwise takes a parallel step itself, so with one thread every
// step runs on the caller, entry after entry, and no thread is started.
//
// What a step computes must not depend on the thread that runs it: a step
// that needs a coder takes the one of its `worker` (0 is the caller, 1 to
// threads - 1 the others), and a coder reused for another entry must start
// that entry from the same state a new one would.
//
// Memory: an entry is prepared only while fewer than `aheadLimit` entries
// are handed out and not yet delivered and their weights (e.g. file sizes)
// stay within `weightLimit`; the next entry to deliver may always start.
//
// Steps report failures in their own results (delivered in order, so the
// first failure in entry order is the one reported); deliver returning
// false stops the run: steps already running finish, no new one starts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qbx::pack {

struct PipelineSteps {
  std::function<void(size_t entry, unsigned worker)> prepare;  // may be empty
  std::function<void(size_t entry)> stream;                    // may be empty
  std::function<void(size_t entry, unsigned worker)> finish;   // may be empty
  std::function<bool(size_t entry)> deliver;                   // may be empty
  std::function<uint64_t(size_t entry)> weight;                // may be empty: 0
};

struct PipelineLimits {
  unsigned threads = 1;     // 1 or more, the caller included
  size_t aheadLimit = 16;   // entries handed out and not yet delivered
  uint64_t weightLimit = uint64_t(256) << 20;
};

// Runs the steps of entries 0 .. count - 1; false when deliver stopped it.
bool runPipeline(size_t count, const PipelineSteps& steps, const PipelineLimits& limits);

// The threads to use for `requested` (0: the default). The default is as
// many as the machine runs at once, but no more than half of `memory`
// bytes hold when each thread needs `perThread` bytes of its own (0: no
// such need), and at least 1. An explicit request always wins.
unsigned pipelineThreads(unsigned requested, uint64_t perThread = 0, uint64_t memory = 0);

}  // namespace qbx::pack
