// The streaming read of list answers: JsonReader and ListItemSplitter.
// Properties: JsonReader accepts a text exactly when the JSON parser does
// (within its nesting limit); the splitter finds the same items however the
// answer is cut into pieces; the items it hands over, put back into the
// empty "items" it keeps, give the answer as the parser reads it.

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kube/json.h"
#include "kube/json_reader.h"
#include "kube/list_item_splitter.h"

using namespace regsecret;

namespace {

struct Split {
  std::vector<std::string> items;
  std::string rest;
  bool ok = true;
  bool second_items = false;  // refused for a second top-level "items" member
};

// Feeds the text in pieces of `piece` bytes (0: whole).
Split split(std::string_view text, size_t piece) {
  Split out;
  long expected = 0;
  kube::ListItemSplitter splitter([&](std::string_view item, long index) -> Result<void> {
    fuzz::Check(index == expected++, "items are numbered in order");
    out.items.emplace_back(item);
    return {};
  });
  for (size_t at = 0; at < text.size() || at == 0;) {
    const size_t n = piece == 0 ? text.size() : std::min(piece, text.size() - at);
    if (Result<void> fed = splitter.Feed(text.substr(at, n)); !fed.ok()) {
      out.ok = false;
      out.second_items = fed.error().message().find("second \"items\"") != std::string::npos;
      return out;
    }
    at += n;
    if (n == 0) break;
  }
  out.rest = splitter.TakeRest();
  return out;
}

size_t openings(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += c == '[' || c == '{';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 17;
  const std::string_view text = fuzz::Bytes(data + 1, size - 1);

  Result<kube::Json> parsed = kube::ParseJson(text);
  kube::JsonReader reader(text);
  const bool read = reader.Skip() && reader.AtEnd();
  if (read) fuzz::Check(parsed.ok(), "JsonReader accepts only JSON");
  if (parsed.ok() && openings(text) < 500) fuzz::Check(read, "JsonReader accepts JSON");

  const Split whole = split(text, 0);
  const Split pieces = split(text, piece);
  fuzz::Check(whole.ok == pieces.ok && whole.items == pieces.items && whole.rest == pieces.rest,
              "the pieces an answer comes in change nothing");
  if (!parsed.ok() || !parsed->is_object()) return 0;
  // Two "items" members: a parser keeps the last, the split would give the
  // first, so the answer is refused.
  if (whole.second_items) return 0;
  fuzz::Check(whole.ok, "a JSON object splits", text);
  // The items found, put back into what the splitter kept, give the answer.
  Result<kube::Json> rest = kube::ParseJson(whole.rest);
  fuzz::Check(rest.ok(), "what the splitter keeps is JSON", whole.rest);
  kube::Json combined = std::move(rest).value();
  if (!whole.items.empty()) {
    kube::Json items = kube::Json::array();
    for (const std::string& text_of_item : whole.items) {
      Result<kube::Json> item = kube::ParseJson(text_of_item);
      fuzz::Check(item.ok(), "an item is JSON", text_of_item);
      items.push_back(std::move(item).value());
    }
    fuzz::Check(combined.contains("items") && combined["items"] == kube::Json::array(),
                "the items leave an empty list behind", whole.rest);
    combined["items"] = std::move(items);
  }
  fuzz::Check(combined == *parsed, "the items and the rest make the answer", whole.rest);
  return 0;
}
