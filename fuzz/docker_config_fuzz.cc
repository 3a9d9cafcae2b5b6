// The stored registry payload (.dockerconfigjson) and the update rules that
// read it. Properties: a payload that reads writes back and reads again to
// the same entries; a refusal never quotes a password; an update that
// succeeds sends one entry for the stored server, with the new user name
// and password where given and the stored ones otherwise, and keeps the
// Secret's other data; an update that fails never quotes the stored password.

#include <nlohmann/json.hpp>
#include <string>

#include "base/base64.h"
#include "fuzz/fuzz_support.h"
#include "kube/json.h"
#include "secret/pkg/packageclient/package_client.h"
#include "secret/pkg/packagedatamodel/docker_config_json.h"
#include "testing/fake_transport.h"

using namespace regsecret;
using packagedatamodel::DockerConfigJSON;

namespace {

const std::string kSecretPath = "/api/v1/namespaces/team-a/secrets/creds";

// Every string under a "password" member, long enough to be told apart
// from the words of a message.
void passwords(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "password" && it->is_string() && it->get<std::string>().size() >= 12)
        out.push_back(it->get<std::string>());
      passwords(*it, out);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) passwords(element, out);
  }
}

void checkQuotesNoPassword(const std::string& message, std::string_view payload) {
  std::vector<std::string> secrets;
  passwords(nlohmann::json::parse(payload, nullptr, false), secrets);
  for (const std::string& secret : secrets) {
    fuzz::Check(message.find(secret) == std::string::npos, "an error never quotes a password",
                message);
  }
}

void checkPayload(std::string_view payload) {
  Result<DockerConfigJSON> read = packagedatamodel::UnmarshalDockerConfigJSON(payload);
  if (!read.ok()) {
    checkQuotesNoPassword(read.error().message(), payload);
    return;
  }
  Result<SecretString> written = packagedatamodel::MarshalDockerConfigJSON(*read);
  if (!written.ok()) return;  // not UTF-8: refused on writing
  Result<DockerConfigJSON> again = packagedatamodel::UnmarshalDockerConfigJSON(written->Reveal());
  fuzz::Check(again.ok() && *again == *read, "a payload reads back after writing");
}

std::string storedSecret(std::string_view payload) {
  kube::Json secret = {
      {"apiVersion", "v1"},
      {"kind", "Secret"},
      {"metadata", {{"name", "creds"}, {"namespace", "team-a"}, {"resourceVersion", "41"}}},
      {"data", {{".dockerconfigjson", Base64Encode(payload)}, {"note", Base64Encode("kept")}}},
      {"type", "kubernetes.io/dockerconfigjson"}};
  return secret.dump();
}

void checkUpdate(uint8_t choices, std::string_view payload) {
  auto transport = std::make_shared<testing::FakeTransport>();
  testing::ServeDiscovery(*transport, {true, "v2"});
  transport->On("GET", kSecretPath, testing::JsonResponse(200, storedSecret(payload)));
  transport->On("PUT", kSecretPath, testing::JsonResponse(200, storedSecret("{}")));
  kube::DiscoveryCache cache;
  dornclient::Connector connector{
      [](const std::string&, const std::string&, const Env&) -> Result<kube::RestConfig> {
        kube::RestConfig config;
        config.host = "https://fuzz.example";
        return config;
      },
      [transport](const kube::RestConfig&) -> Result<std::shared_ptr<kube::Transport>> {
        return std::shared_ptr<kube::Transport>(transport);
      },
      &cache};
  MapEnv env;
  auto store = packageclient::NewPackageClientForContext("", "", env, connector);
  fuzz::Check(store.ok(), "the store opens");

  // What the stored payload holds, read by the JSON parser.
  nlohmann::json stored = nlohmann::json::parse(payload, nullptr, false);
  std::string stored_server;
  if (stored.is_object() && stored.contains("auths") && stored["auths"].is_object() &&
      stored["auths"].size() == 1) {
    stored_server = stored["auths"].begin().key();
  }

  packagedatamodel::RegistrySecretOptions options;
  options.SecretName = "creds";
  options.Namespace = "team-a";
  if (choices & 1) options.Server = (choices & 2) ? stored_server : "other.example";
  if (choices & 4) options.Username = "new-user";
  if (choices & 8) options.Password = SecretString("new-password");

  Result<void> updated = (*store)->UpdateRegistrySecret(options);
  if (!updated.ok()) {
    checkQuotesNoPassword(updated.error().message(), payload);
    return;
  }
  const nlohmann::json& entry = stored["auths"].begin().value();
  std::vector<kube::HttpRequest> requests = transport->Requests();
  fuzz::Check(!requests.empty() && requests.back().method == "PUT", "an update sends the Secret");
  nlohmann::json sent = nlohmann::json::parse(requests.back().body);
  fuzz::Check(sent["data"]["note"] == Base64Encode("kept"), "an update keeps the other data");
  Result<std::string> payload_sent =
      Base64Decode(sent["data"][".dockerconfigjson"].get<std::string>());
  fuzz::Check(payload_sent.ok(), "the payload sent is base64");
  nlohmann::json want = {
      {"auths",
       {{stored_server,
         {{"username", options.Username.empty() ? entry.value("username", "") : options.Username},
          {"password",
           options.Password.empty() ? entry.value("password", "") : options.Password.Reveal()}}}}}};
  nlohmann::json& want_entry = want["auths"][stored_server];
  if (want_entry["username"] == "") want_entry.erase("username");
  if (want_entry["password"] == "") want_entry.erase("password");
  fuzz::Check(nlohmann::json::parse(*payload_sent, nullptr, false) == want,
              "an update writes the stored server with the new or kept credentials", want.dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view payload = fuzz::Bytes(data + 1, size - 1);
  checkPayload(payload);
  checkUpdate(data[0], payload);
  return 0;
}
