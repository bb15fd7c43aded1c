// CPointerList in steady state: each Append is balanced by a TakeFirst, so after the first
// round every node comes from the list's node cache and the loop allocates nothing.
#include "AllocationCounter.h"
#include "memsource/PointerList.h"

#include <benchmark/benchmark.h>

#include <list>

namespace {

int g_items[8];

void BM_PointerList_AppendTakeFirst(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    CPointerList list;
    for (int i = 0; i < depth; ++i)
        list.Append(&g_items[i % 8]);
    list.Append(&g_items[0]); // one spare node in the cache
    list.TakeFirst();
    uint64_t before = bench::HeapAllocations();
    for (auto _ : state) {
        list.Append(&g_items[1]);
        benchmark::DoNotOptimize(list.TakeFirst());
    }
    uint64_t allocations = bench::HeapAllocations() - before;
    state.counters["allocs_per_iter"] = benchmark::Counter(static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations()));
    if (allocations != 0)
        state.SkipWithError("the steady state allocated");
}
BENCHMARK(BM_PointerList_AppendTakeFirst)->Arg(0)->Arg(4);

// For comparison: a node-allocating list of the standard library.
void BM_StdList_PushPop(benchmark::State& state) {
    std::list<void*> list;
    uint64_t before = bench::HeapAllocations();
    for (auto _ : state) {
        list.push_back(&g_items[1]);
        benchmark::DoNotOptimize(list.front());
        list.pop_front();
    }
    state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(bench::HeapAllocations() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StdList_PushPop);

} // namespace

BENCHMARK_MAIN();
