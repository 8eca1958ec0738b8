// The clipboard history's commands on the main thread with 100 items at the size bound.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "../tests/unit/fake_host.hpp"
#include "../tests/unit/temp_dir.hpp"
#include "clipboard_history/history.hpp"

namespace {

namespace ch = clipboard_history;

// The members are destroyed in reverse order, so the host goes before the temporary folder that
// holds its history file.
struct FullHistory {
  fake::TempDir tmp;
  fake::FakeHost host;
  std::uint64_t first_id = 0;

  FullHistory() {
    host.states().manage(ch::State{});
    ch::load_into_state(host, tmp.path / "clipboard-history.json", true);
    auto& history = *host.state<ch::State>()->value.history;
    std::string words;
    while (words.size() < ch::kMaxItemBytes) words += "copied \"words\"\n\tand more ";
    for (std::uint64_t i = 0; i < ch::kMaxItems; ++i) {
      // The number in front keeps the texts different after the cut. The words alone already reach
      // kMaxItemBytes, so resize only shortens and never pads with zero bytes.
      std::string text = std::to_string(i) + words;
      text.resize(ch::kMaxItemBytes);
      ch::take_in(history, text, 1000 + i, 1000 + i);
    }
    first_id = history.items.front().id;
    ch::save_history(history);
    // Without this wait the setup's save could still run inside a timed loop.
    ch::wait_for_saves();
  }
  std::uint64_t revision() { return host.state<ch::State>()->value.history->revision; }
};

void BM_ClipboardListChanged(benchmark::State& state) {
  FullHistory h;
  std::size_t bytes = 0;
  for (auto _ : state) bytes += ch::list_since(h.host, std::nullopt).data.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ClipboardListChanged)->Unit(benchmark::kMillisecond);

void BM_ClipboardListUnchanged(benchmark::State& state) {
  FullHistory h;
  // Nothing in the loop changes the history, so this revision stays the current one for every
  // call.
  const std::uint64_t r = h.revision();
  for (auto _ : state) benchmark::DoNotOptimize(ch::list_since(h.host, r));
}
BENCHMARK(BM_ClipboardListUnchanged)->Unit(benchmark::kMicrosecond);

// The main thread's part: the change and the file's text handed to the saving thread.
void BM_ClipboardPin(benchmark::State& state) {
  FullHistory h;
  bool on = true;
  for (auto _ : state) {
    ch::pin(h.host, h.first_id, on);
    // Flipping the flag makes each call a real change; pinning a pinned item again would measure
    // something else.
    on = !on;
  }
  // Waits outside the timed loop, before the fixture and its folder are destroyed.
  ch::wait_for_saves();
}
BENCHMARK(BM_ClipboardPin)->Unit(benchmark::kMillisecond);

void BM_ClipboardRemoveAndCopyAgain(benchmark::State& state) {
  FullHistory h;
  auto& history = *h.host.state<ch::State>()->value.history;
  // Starts above the setup's numbers, which run from 1000 to 1099 for 100 items.
  std::uint64_t id = 5000;
  for (auto _ : state) {
    // A copy, because the item that owns the text is removed on the next line.
    const std::string text = history.items.back().text;
    ch::remove(h.host, history.items.back().id);
    {
      std::lock_guard lock(h.host.state<ch::State>()->mutex);
      if (ch::take_in(history, text, id, id)) ch::save_history(history);
    }
    ++id;
  }
  ch::wait_for_saves();
}
BENCHMARK(BM_ClipboardRemoveAndCopyAgain)->Unit(benchmark::kMillisecond);

}  // namespace
