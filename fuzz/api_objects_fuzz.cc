// The cluster's answers for the objects the plugin keeps: Secret,
// SecretList, SecretExport and SecretExportList, decoded the full way and
// the quick way of list items. Properties: a decoded object encodes and
// decodes again to an equal object (members the plugin does not model
// included); the quick item decoders accept only what the full decoder
// reads to the same record.

#include <string>

#include "exportapi/v1alpha1/secret_export.h"
#include "exportapi/v1alpha1/secret_export_item_decoder.h"
#include "fuzz/fuzz_support.h"
#include "kube/corev1/secret.h"
#include "kube/corev1/secret_item_decoder.h"
#include "kube/json.h"

using namespace regsecret;
using exportapi::v1alpha1::SecretExport;
using exportapi::v1alpha1::SecretExportList;
using kube::corev1::Secret;
using kube::corev1::SecretList;

namespace {

template <typename T>
Result<T> decode(std::string_view text, std::string_view what) {
  Result<kube::Json> parsed = kube::ParseJson(text);
  if (!parsed.ok()) return parsed.error();
  T out;
  if (Result<void> r = kube::Decode(std::move(parsed).value(), out, what); !r.ok())
    return r.error();
  return out;
}

template <typename T>
void roundTrip(std::string_view text, std::string_view what) {
  Result<T> first = decode<T>(text, what);
  if (!first.ok()) {
    fuzz::Check(!first.error().message().empty(), "a refused answer says why");
    return;
  }
  Result<std::string> encoded = kube::DumpJson(kube::Encode(*first));
  if (!encoded.ok()) return;  // text that is not UTF-8 cannot be sent back
  Result<T> second = decode<T>(*encoded, what);
  fuzz::Check(second.ok(), std::string(what) + " encodes to an answer that decodes",
              second.ok() ? *encoded : second.error().message() + "\n" + *encoded);
  fuzz::Check(*first == *second, std::string(what) + " survives encoding", *encoded);
}

void forgetUnmodelled(Secret& s) {
  s.UnknownFields = kube::Json();
  s.ObjectMeta.UnknownFields = kube::Json();
}

void forgetUnmodelled(SecretExport& e) {
  e.UnknownFields = kube::Json();
  e.ObjectMeta.UnknownFields = kube::Json();
  e.Spec.UnknownFields = kube::Json();
  e.Status.UnknownFields = kube::Json();
  for (auto& condition : e.Status.Conditions) condition.UnknownFields = kube::Json();
}

template <typename T, typename Quick>
void quickAgreesWithFull(std::string_view text, std::string_view what) {
  T quick;
  if (!Quick().Decode(text, quick)) return;
  Result<T> full = decode<T>(text, what);
  fuzz::Check(
      full.ok(),
      std::string("the quick ") + std::string(what) + " decoder accepts what the full one refuses",
      full.ok() ? "" : full.error().message());
  T want = std::move(full).value();
  forgetUnmodelled(want);
  fuzz::Check(want == quick, std::string("the quick ") + std::string(what) +
                                 " decoder reads what the full one reads");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  roundTrip<Secret>(text, "Secret");
  roundTrip<SecretList>(text, "SecretList");
  roundTrip<SecretExport>(text, "SecretExport");
  roundTrip<SecretExportList>(text, "SecretExportList");
  quickAgreesWithFull<Secret, kube::corev1::SecretItemDecoder>(text, "Secret");
  quickAgreesWithFull<SecretExport, exportapi::v1alpha1::SecretExportItemDecoder>(text,
                                                                                  "SecretExport");
  return 0;
}
