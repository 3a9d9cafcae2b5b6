/*
 * Turns registry credentials into the JSON payload of a registry secret and back. Writing builds a
 * Json tree and dumps it, so text that cannot be written shows up as the error of the dump.
 * Reading first tries a single pass over the text and parses a full tree when that pass declines;
 * errors come from the full way alone. The two ways must agree on whatever the quick one accepts,
 * or the result would depend on which of them ran.
 */
#include "secret/pkg/packagedatamodel/docker_config_json.h"

#include "kube/json.h"
#include "kube/json_reader.h"
#include "kube/quick_fields.h"

namespace regsecret::packagedatamodel {

using kube::Json;

Result<SecretString> MarshalDockerConfigJSON(const DockerConfigJSON& config) {
  Json auths = Json::object();
  for (const auto& [server, entry] : config.Auths) {
    Json member = Json::object();
    // The written order follows the order of these assignments, so username has to be set before
    // password. Servers come in the sorted order of the map, and a config without servers gives
    // {"auths":{}}.
    if (!entry.Username.empty()) member["username"] = entry.Username;
    if (!entry.Password.empty()) member["password"] = entry.Password.Reveal();
    auths[server] = std::move(member);
  }
  Json document = Json::object();
  document["auths"] = std::move(auths);
  Result<std::string> text = kube::DumpJson(document);
  if (!text.ok()) return text.error();
  return SecretString(std::move(text).value());
}

namespace {

Error wrongType(const Json& value, std::string_view where, std::string_view want) {
  // Names the type and the place but not the value, which may be a password: a 12 there reads
  // "cannot unmarshal number into DockerConfigEntry.password of type string".
  return Error("json: cannot unmarshal " + std::string(kube::JsonTypeName(value)) + " into " +
               std::string(where) + " of type " + std::string(want));
}

// The quick way for the shape every payload has, one pass without a JSON
// tree (the list command reads one payload per secret). Anything it does not
// take exactly, a repeated member or a value of another type, goes the full
// way below, which gives the same result or the error.
bool quickUnmarshal(std::string_view payload, DockerConfigJSON& out) {
  namespace quick = kube::quick;
  kube::JsonReader in(payload);
  if (in.Peek() != kube::JsonReader::Kind::kObject) return false;
  quick::Seen seen;
  std::string password;
  const bool read = quick::Object(in, [&](const std::string& key) {
    if (key != "auths") return in.Skip();
    if (!seen.First(0)) return false;
    return quick::Object(in, [&](const std::string& server) {
      // Must be asked before operator[] creates the entry. A repeated server replaces the earlier
      // one as a whole, which is left to the full way.
      if (out.Auths.count(server) != 0) return false;
      DockerConfigEntry& entry = out.Auths[server];
      quick::Seen fields;
      return quick::Object(in, [&](const std::string& field) {
        if (field == "username") return fields.First(0) && quick::String(in, entry.Username);
        if (field != "password") return in.Skip();
        if (!fields.First(1) || !quick::String(in, password)) return false;
        entry.Password = SecretString(std::move(password));
        return true;
      });
    });
  });
  // Text after the closing brace declines as well. `out` may be partly filled by then, so the
  // caller has to drop it on false.
  return read && in.AtEnd();
}

}  // namespace

Result<DockerConfigJSON> UnmarshalDockerConfigJSON(std::string_view payload) {
  // The attempt has its own variable, so nothing from a half-read payload gets into the config
  // built below.
  if (DockerConfigJSON quick; quickUnmarshal(payload, quick)) return quick;
  Result<Json> parsed = kube::ParseJson(payload);
  if (!parsed.ok()) return parsed.error();
  Json& document = *parsed;
  if (!document.is_object()) return wrongType(document, "DockerConfigJSON", "object");
  DockerConfigJSON config;
  auto auths = document.find("auths");
  if (auths == document.end() || auths->is_null()) return config;
  if (!auths->is_object())
    return wrongType(*auths, "DockerConfigJSON.auths", "map of DockerConfigEntry");
  for (auto& [server, value] : auths->get_ref<Json::object_t&>()) {
    // Created before the null check, so {"auths":{"r":null}} still yields the server r, with blank
    // credentials.
    DockerConfigEntry& entry = config.Auths[server];
    if (value.is_null()) continue;
    if (!value.is_object()) return wrongType(value, "DockerConfigJSON.auths", "DockerConfigEntry");
    for (auto& [key, field] : value.get_ref<Json::object_t&>()) {
      if (key != "username" && key != "password") continue;
      if (field.is_null()) continue;
      if (!field.is_string()) return wrongType(field, "DockerConfigEntry." + key, "string");
      if (key == "username") {
        entry.Username = std::move(field.get_ref<std::string&>());
      } else {
        entry.Password = SecretString(std::move(field.get_ref<std::string&>()));
      }
    }
  }
  return config;
}

}  // namespace regsecret::packagedatamodel
