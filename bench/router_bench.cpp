// Hot paths of the native side: decoding a command's arguments and serving the script bundle.
#include <benchmark/benchmark.h>

#include "lib/router.hpp"
#include "shell/assets.hpp"

namespace {

void BM_DecodeArgs(benchmark::State& state) {
  const lib::CommandSpec* spec = lib::find_command("capture_rect");
  // One key more than the rectangle's four numbers, so the timed decoding also meets an argument
  // named "extra".
  lib::Json args = {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 200}, {"extra", "ignored"}};
  for (auto _ : state) benchmark::DoNotOptimize(lib::decode_args(*spec, args));
}
BENCHMARK(BM_DecodeArgs);

void BM_ParseAndDecode(benchmark::State& state) {
  const lib::CommandSpec* spec = lib::find_command("oauth_token");
  std::string body = R"({"url":"https://oauth2.example/token","form":{"code":"abc","grant_type":"authorization_code","redirect_uri":"http://127.0.0.1:4000"}})";
  // The text is parsed anew in each round, so the time covers parsing and decoding together; only
  // the command's lookup stays outside.
  for (auto _ : state) {
    auto j = lib::Json::parse(body);
    benchmark::DoNotOptimize(lib::decode_args(*spec, j));
  }
}
BENCHMARK(BM_ParseAndDecode);

void BM_ServeLargestAsset(benchmark::State& state) {
  const shell::Asset* largest = nullptr;
  // A linear search; among assets of equal size the first one stays.
  for (const auto& a : shell::embedded_assets())
    if (!largest || a.size > largest->size) largest = &a;
  if (!largest) {
    state.SkipWithError("no assets");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = shell::brotli_decode(largest->data, largest->size);
    // Counts the decoded bytes, so the reported throughput is that of the output and not of the
    // compressed input.
    bytes += out->size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel(largest->path);
}
BENCHMARK(BM_ServeLargestAsset);

}  // namespace
