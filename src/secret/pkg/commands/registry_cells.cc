/*
 * Turns a Secret, its export and its creation time into the short texts shown in table cells. The
 * age functions form a chain: ageSince parses the time stamp and subtracts, ageText cuts the
 * result to whole seconds, and ageInSeconds picks the form. Only getRegistryValue can return an
 * error; an unreadable time becomes a cell text instead.
 */
#include "secret/pkg/commands/registry_cells.h"

#include <algorithm>

#include "kube/object_meta.h"
#include "secret/pkg/packagedatamodel/docker_config_json.h"

namespace regsecret::commands {

bool findInList(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool exportsToAllNamespaces(const exportapi::v1alpha1::SecretExport& secret_export) {
  return findInList(secret_export.Spec.ToNamespaces, "*") || secret_export.Spec.ToNamespace == "*";
}

Result<std::string> getRegistryValue(const kube::corev1::Secret& secret) {
  // A missing key is parsed as an empty payload, so it fails in the parser like other malformed
  // input.
  auto data = secret.Data.find(std::string(kube::corev1::kDockerConfigJsonKey));
  Result<packagedatamodel::DockerConfigJSON> config = packagedatamodel::UnmarshalDockerConfigJSON(
      data == secret.Data.end() ? std::string_view() : data->second.Reveal());
  if (!config.ok()) return config.error();
  std::string host;
  for (const auto& [server, entry] : config->Auths) {
    // Takes the first server with a non-empty name. An unnamed entry still counts below: "" and
    // "b.example" give "b.example, +1".
    if (host.empty()) host = server;
  }
  // Also covers an empty Auths, where the unsigned size() - 1 would wrap around.
  if (config->Auths.size() < 2) return host;
  return host + ", +" + std::to_string(config->Auths.size() - 1);
}

namespace {

std::string ageInSeconds(long long s) {
  using std::to_string;
  if (s < -1) return "<invalid>";
  if (s < 0) return "0s";
  if (s < 120) return to_string(s) + "s";
  // Each unit is truncated, not rounded: 11100 s gives m = 185 and h = 3, shown as "3h5m" with 185
  // % 60 as the rest.
  const long long m = s / 60, h = s / 3600, d = h / 24;
  auto withRest = [](long long big, const char* big_unit, long long rest, const char* rest_unit) {
    std::string text = to_string(big) + big_unit;
    if (rest != 0) text += to_string(rest) + rest_unit;
    return text;
  };
  if (m < 10) return withRest(m, "m", s % 60, "s");
  if (m < 180) return to_string(m) + "m";
  if (h < 8) return withRest(h, "h", m % 60, "m");
  if (h < 48) return to_string(h) + "h";
  if (h < 192) return withRest(d, "d", h % 24, "h");
  if (h < 17520) return to_string(d) + "d";
  // Years are 365 days, leap days ignored: 17520 h is two of them and 70080 h is eight. 800 days
  // give 800 / 365 = 2 and a rest of 70, so "2y70d".
  if (h < 70080) return withRest(d / 365, "y", d % 365, "d");
  return to_string(d / 365) + "y";
}

}  // namespace

std::string ageText(std::chrono::nanoseconds elapsed) {
  return ageInSeconds(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

std::string ageSince(const std::string& creation_timestamp,
                     std::chrono::system_clock::time_point now) {
  if (creation_timestamp.empty()) return "<unknown>";
  Result<std::chrono::system_clock::time_point> created = kube::ParseTimestamp(creation_timestamp);
  if (!created.ok()) return "<unknown>";
  // The nanoseconds between two times the clock holds can overflow (more
  // than 292 years apart): then whole seconds are exact enough.
  using std::chrono::seconds;
  using Duration = std::chrono::system_clock::duration;
  const Duration a = now.time_since_epoch(), b = created->time_since_epoch();
  // Tests whether a - b would leave the range without computing it. The sums on the right cannot
  // overflow themselves, because each adds b to the limit of the opposite sign.
  if ((b > Duration::zero() && a < Duration::min() + b) ||
      (b < Duration::zero() && a > Duration::max() + b)) {
    return ageInSeconds(std::chrono::duration_cast<seconds>(a).count() -
                        std::chrono::duration_cast<seconds>(b).count());
  }
  return ageText(a - b);
}

}  // namespace regsecret::commands
