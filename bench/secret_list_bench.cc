// Decoding a list answer of 5,000 registry secrets, the largest answer the
// list command reads.
#include <benchmark/benchmark.h>

#include <string>

#include "base/base64.h"
#include "kube/corev1/secret.h"
#include "kube/corev1/secret_item_decoder.h"
#include "kube/json.h"
#include "kube/list_item_splitter.h"

namespace {

using regsecret::kube::Json;

// Builds the answer as text, so no JSON library shapes the input. Items differ by index: number 7
// is "secret-7" in "team-7" with resourceVersion "1007". The number in the uid starts at
// 100000000000 so that its last group keeps twelve digits.
std::string secretListAnswer(int count) {
  // Encoded once and repeated in every item, so the payload weighs the same in each of them.
  const std::string payload = regsecret::Base64Encode(
      R"({"auths":{"registry.example:5000":{"username":"robot","password":"0123456789abcdef0123456789abcdef"}}})");
  std::string body =
      R"({"kind":"SecretList","apiVersion":"v1","metadata":{"resourceVersion":"99999"},"items":[)";
  for (int i = 0; i < count; ++i) {
    // The comma goes before every item but the first, which keeps the array valid JSON for any
    // count; zero gives an empty list.
    if (i > 0) body += ',';
    std::string name = "secret-" + std::to_string(i);
    body +=
        R"({"metadata":{"name":")" + name + R"(","namespace":"team-)" + std::to_string(i % 50) +
        R"(","uid":"6c9a1f0e-0000-4000-8000-)" + std::to_string(100000000000 + i) +
        R"(","resourceVersion":")" + std::to_string(1000 + i) +
        R"(","creationTimestamp":"2026-01-01T00:00:00Z","labels":{"app":"registry"},)"
        R"("managedFields":[{"manager":"registry-secret","operation":"Update","apiVersion":"v1",)"
        R"("time":"2026-01-01T00:00:00Z","fieldsType":"FieldsV1","fieldsV1":{"f:data":{".":{},"f:.dockerconfigjson":{}},"f:type":{}}}]},)"
        R"("data":{".dockerconfigjson":")" +
        payload + R"("},"type":"kubernetes.io/dockerconfigjson"})";
  }
  body += "]}";
  return body;
}

// Times the whole path from text to typed list. The parse sits inside the loop because Decode is
// handed the tree by move, so each iteration needs a fresh one.
void BM_DecodeSecretList(benchmark::State& state) {
  const std::string body = secretListAnswer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    regsecret::Result<Json> json = regsecret::kube::ParseJson(body);
    regsecret::kube::corev1::SecretList list;
    regsecret::Result<void> r =
        regsecret::kube::Decode(std::move(json).value(), list, "SecretList");
    if (!r.ok()) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(list);
  }
  // Throughput counts the bytes of the JSON text. BM_SplitAndDecodeItems counts the same way over
  // the same body, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_DecodeSecretList)->Arg(5000)->Unit(benchmark::kMillisecond);

// The parsing share of BM_DecodeSecretList: the gap between the two times is roughly the cost of
// turning the tree into typed objects.
void BM_ParseOnly(benchmark::State& state) {
  const std::string body = secretListAnswer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    regsecret::Result<Json> json = regsecret::kube::ParseJson(body);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_ParseOnly)->Arg(5000)->Unit(benchmark::kMillisecond);

// The streaming read of the same answer: cut into items as it arrives in
// pieces of 16 KiB (what libcurl hands over), each item decoded on its own.
void BM_SplitAndDecodeItems(benchmark::State& state) {
  const std::string body = secretListAnswer(static_cast<int>(state.range(0)));
  constexpr size_t kPiece = 16 * 1024;
  for (auto _ : state) {
    // One decoder serves all items of an iteration, and a new one starts the next.
    regsecret::kube::corev1::SecretItemDecoder decoder;
    size_t count = 0;
    // Each Secret lives only for its own call, so no list builds up here, unlike in
    // BM_DecodeSecretList. An item the decoder declines becomes an error and is not counted.
    regsecret::kube::ListItemSplitter splitter(
        [&](std::string_view item, long) -> regsecret::Result<void> {
          regsecret::kube::corev1::Secret secret;
          if (!decoder.Decode(item, secret)) return regsecret::Error("refused");
          ++count;
          return {};
        });
    // Pieces are cut at fixed offsets without regard to item borders, so an item can begin in one
    // piece and end in a later one. substr shortens the last piece to what is left.
    for (size_t at = 0; at < body.size(); at += kPiece) {
      if (auto r = splitter.Feed(std::string_view(body).substr(at, kPiece)); !r.ok()) {
        state.SkipWithError(r.error().message().c_str());
        break;
      }
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_SplitAndDecodeItems)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
