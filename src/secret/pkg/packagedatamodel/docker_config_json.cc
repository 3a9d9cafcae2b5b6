#include "secret/pkg/packagedatamodel/docker_config_json.h"

#include "kube/json.h"

namespace regsecret::packagedatamodel {

using kube::Json;

Result<SecretString> MarshalDockerConfigJSON(const DockerConfigJSON& config) {
  Json auths = Json::object();
  for (const auto& [server, entry] : config.Auths) {
    Json member = Json::object();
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
  return Error("json: cannot unmarshal " + std::string(kube::JsonTypeName(value)) + " into " +
               std::string(where) + " of type " + std::string(want));
}

}  // namespace

Result<DockerConfigJSON> UnmarshalDockerConfigJSON(std::string_view payload) {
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
