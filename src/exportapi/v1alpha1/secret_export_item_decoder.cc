#include "exportapi/v1alpha1/secret_export_item_decoder.h"

#include "kube/list_item_splitter.h"
#include "kube/quick_fields.h"

namespace regsecret::exportapi::v1alpha1 {
namespace {

namespace quick = kube::quick;
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

static_assert(kube::ListItemSplitter::kPadding >= simdjson::SIMDJSON_PADDING,
              "the splitter's items must carry the padding the parser reads ahead into");

bool readSpec(element value, SecretExportSpec& out) {
  out = SecretExportSpec();
  if (value.is_null()) return true;
  object members;
  if (value.get_object().get(members)) return false;
  quick::Seen seen;
  for (auto [key, entry] : members) {
    bool ok = true;
    if (key == "toNamespace") {
      ok = seen.First(0) && quick::String(entry, out.ToNamespace);
    } else if (key == "toNamespaces") {
      ok = seen.First(1) && quick::StringList(entry, out.ToNamespaces);
    }
    if (!ok) return false;
  }
  return true;
}

bool readCondition(element value, Condition& out) {
  out = Condition();
  if (value.is_null()) return true;
  object members;
  if (value.get_object().get(members)) return false;
  quick::Seen seen;
  for (auto [key, entry] : members) {
    bool ok = true;
    if (key == "type") {
      ok = seen.First(0) && quick::String(entry, out.Type);
    } else if (key == "status") {
      ok = seen.First(1) && quick::String(entry, out.Status);
    } else if (key == "reason") {
      ok = seen.First(2) && quick::String(entry, out.Reason);
    } else if (key == "message") {
      ok = seen.First(3) && quick::String(entry, out.Message);
    }
    if (!ok) return false;
  }
  return true;
}

bool readConditions(element value, std::vector<Condition>& out) {
  out.clear();
  if (value.is_null()) return true;
  array elements;
  if (value.get_array().get(elements)) return false;
  for (element condition : elements) {
    if (!readCondition(condition, out.emplace_back())) return false;
  }
  return true;
}

bool readStatus(element value, SecretExportStatus& out) {
  out = SecretExportStatus();
  if (value.is_null()) return true;
  object members;
  if (value.get_object().get(members)) return false;
  quick::Seen seen;
  for (auto [key, entry] : members) {
    bool ok = true;
    if (key == "observedGeneration") {
      ok = seen.First(0) && quick::Int64(entry, out.ObservedGeneration);
    } else if (key == "conditions") {
      ok = seen.First(1) && readConditions(entry, out.Conditions);
    } else if (key == "friendlyDescription") {
      ok = seen.First(2) && quick::String(entry, out.FriendlyDescription);
    } else if (key == "observedSecretResourceVersion") {
      ok = seen.First(3) && quick::String(entry, out.ObservedSecretResourceVersion);
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

SecretExportItemDecoder::SecretExportItemDecoder()
    : parser_(std::make_unique<simdjson::dom::parser>()) {}

SecretExportItemDecoder::~SecretExportItemDecoder() = default;

bool SecretExportItemDecoder::Decode(std::string_view json, SecretExport& out) {
  element root;
  if (parser_->parse(json.data(), json.size(), false).get(root)) return false;
  object members;
  if (root.get_object().get(members)) return false;
  quick::Seen seen;
  for (auto [key, value] : members) {
    bool ok = true;
    if (key == "metadata") {
      ok = seen.First(0) && quick::Meta(value, out.ObjectMeta);
    } else if (key == "spec") {
      ok = seen.First(1) && readSpec(value, out.Spec);
    } else if (key == "status") {
      ok = seen.First(2) && readStatus(value, out.Status);
    } else if (key == "apiVersion") {
      ok = seen.First(3) && quick::String(value, out.APIVersion);
    } else if (key == "kind") {
      ok = seen.First(4) && quick::String(value, out.Kind);
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace regsecret::exportapi::v1alpha1
