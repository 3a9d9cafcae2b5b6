#include "kube/corev1/secret_item_decoder.h"

#include "base/base64.h"
#include "kube/list_item_splitter.h"
#include "kube/quick_fields.h"

namespace regsecret::kube::corev1 {
namespace {

using simdjson::dom::element;
using simdjson::dom::object;

static_assert(ListItemSplitter::kPadding >= simdjson::SIMDJSON_PADDING,
              "the splitter's items must carry the padding the parser reads ahead into");

bool readData(element value, std::map<std::string, SecretString>& out) {
  out.clear();
  if (value.is_null()) return true;
  object members;
  if (value.get_object().get(members)) return false;
  for (auto [key, entry] : members) {
    if (entry.is_null()) {
      out[std::string(key)];
      continue;
    }
    std::string_view text;
    if (entry.get_string().get(text)) return false;
    Result<std::string> bytes = Base64Decode(text);
    if (!bytes.ok()) return false;
    out.insert_or_assign(std::string(key), SecretString(std::move(bytes).value()));
  }
  return true;
}

}  // namespace

SecretItemDecoder::SecretItemDecoder() : parser_(std::make_unique<simdjson::dom::parser>()) {}

SecretItemDecoder::~SecretItemDecoder() = default;

bool SecretItemDecoder::Decode(std::string_view json, Secret& out) {
  element root;
  if (parser_->parse(json.data(), json.size(), false).get(root)) return false;
  object members;
  if (root.get_object().get(members)) return false;
  quick::Seen seen;
  for (auto [key, value] : members) {
    bool ok = true;
    if (key == "metadata") {
      ok = seen.First(0) && quick::Meta(value, out.ObjectMeta);
    } else if (key == "data") {
      ok = seen.First(1) && readData(value, out.Data);
    } else if (key == "type") {
      ok = seen.First(2) && quick::String(value, out.Type);
    } else if (key == "apiVersion") {
      ok = seen.First(3) && quick::String(value, out.APIVersion);
    } else if (key == "kind") {
      ok = seen.First(4) && quick::String(value, out.Kind);
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace regsecret::kube::corev1
