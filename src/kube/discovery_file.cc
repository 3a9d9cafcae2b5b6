/*
 * Turns a map of resource lists into one JSON document per server identity, and back. Store adds a
 * format number and the time of writing, replaces the file and then prunes the folder; Load checks
 * size, format and age before it builds a map. Neither reports a failure: Load answers with an
 * empty map and Store just returns. The caller supplies the current time to both, and an object
 * holds no state beyond its two paths.
 */
#include "kube/discovery_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "kube/discovery.h"
#include "kube/json.h"
#include "kube/local_file.h"
#include "platform/file_path.h"
#include "platform/private_file.h"

namespace regsecret::kube {
namespace {

// Raised when what the file holds changes its shape.
constexpr int kFormat = 1;

std::chrono::seconds::rep secondsOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string gvText(const GroupVersion& gv) {
  return gv.Group.empty() ? gv.Version : gv.Group + "/" + gv.Version;
}

// Undoes gvText by cutting at the first slash: "export.example/v1alpha1" gives both parts, and
// "v1", which has none, gives the core group with its empty name.
GroupVersion gvFromText(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return {"", text};
  return {text.substr(0, slash), text.substr(slash + 1)};
}

}  // namespace

// path_ is built from the member dir_, as the argument has been moved from by then; dir_ must stay
// declared before path_.
DiscoveryFile::DiscoveryFile(std::string dir, const std::string& identity)
    : dir_(std::move(dir)), path_(dir_.empty() ? "" : dir_ + "/" + identity + ".json") {}

std::map<GroupVersion, APIResourceList> DiscoveryFile::Load(
    std::chrono::system_clock::time_point now) const {
  std::map<GroupVersion, APIResourceList> out;
  if (path_.empty()) return out;
  Result<std::string> text = ReadLocalFile(path_, kMaxBytes);
  if (!text.ok()) return out;
  Result<Json> doc = ParseJson(*text);
  if (!doc.ok() || !doc->is_object()) return out;
  try {
    // A missing format reads as 0, which differs from kFormat; one of the wrong type throws and
    // ends in the catch below.
    if (doc->value("format", 0) != kFormat) return out;
    const auto written = doc->at("written").get<std::chrono::seconds::rep>();
    const auto age = secondsOf(now) - written;
    // A negative age means the clock now stands before the time of writing. An age of exactly
    // kMaxAge, 21600 seconds, still passes.
    if (age < 0 || age > std::chrono::duration_cast<std::chrono::seconds>(kMaxAge).count()) {
      return out;
    }
    for (const auto& [gv, resources] : doc->at("groupVersions").items()) {
      APIResourceList list;
      for (const Json& r : resources) {
        list.push_back({r.at("name").get<std::string>(), r.at("namespaced").get<bool>(),
                        r.at("kind").get<std::string>()});
      }
      out[gvFromText(gv)] = std::move(list);
    }
  } catch (const Json::exception&) {
    return {};  // damaged: as if there were none
  }
  return out;
}

void DiscoveryFile::Store(const std::map<GroupVersion, APIResourceList>& resources,
                          std::chrono::system_clock::time_point now) const {
  if (path_.empty()) return;
  Json doc = {{"format", kFormat}, {"written", secondsOf(now)}};
  Json& gvs = doc["groupVersions"] = Json::object();
  for (const auto& [gv, list] : resources) {
    Json& entries = gvs[gvText(gv)] = Json::array();
    for (const APIResource& r : list) {
      entries.push_back({{"name", r.Name}, {"namespaced", r.Namespaced}, {"kind", r.Kind}});
    }
  }
  Result<std::string> text = DumpJson(doc);
  if (!text.ok() || text->size() > kMaxBytes) return;
  if (!platform::MakePrivateDirectories(dir_).ok()) return;
  if (!platform::ReplacePrivateFile(path_, *text + "\n").ok()) return;
  pruneFolder();
}

void DiscoveryFile::pruneFolder() const {
  std::error_code error;
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
  for (const auto& entry : std::filesystem::directory_iterator(platform::FilePath(dir_), error)) {
    if (entry.path().extension() != ".json") continue;
    const auto time = entry.last_write_time(error);
    if (!error) files.emplace_back(time, entry.path());
  }
  if (files.size() <= kMaxFiles) return;
  std::sort(files.begin(), files.end());  // oldest first
  // With 67 files, i takes the values 0, 1 and 2, which leaves the 64 newest. Adding to i avoids
  // an unsigned subtraction.
  for (size_t i = 0; i + kMaxFiles < files.size(); ++i) {
    std::filesystem::remove(files[i].second, error);
  }
}

}  // namespace regsecret::kube
