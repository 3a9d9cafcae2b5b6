// What an exec credential plugin prints. Properties: an accepted answer
// holds a token or a certificate with its key; a refusal says why and never
// quotes the token or the key.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kube/exec_credential.h"

using namespace regsecret;

namespace {

struct Secret {
  std::string value;
  std::string answer_without_it;  // the answer with the value replaced
};

// The credential texts of the answer that its quotable parts do not also hold.
std::vector<Secret> secretsOf(const std::string& output) {
  std::vector<Secret> secrets;
  nlohmann::json answer = nlohmann::json::parse(output, nullptr, false);
  if (!answer.is_object()) return secrets;
  std::string quotable;
  for (const char* key : {"kind", "apiVersion"}) {
    if (answer.contains(key) && answer[key].is_string())
      quotable += answer[key].get<std::string>() + "\n";
  }
  if (!answer.contains("status") || !answer["status"].is_object()) return secrets;
  const nlohmann::json& status = answer["status"];
  if (status.contains("expirationTimestamp") && status["expirationTimestamp"].is_string())
    quotable += status["expirationTimestamp"].get<std::string>();
  for (const char* key : {"token", "clientKeyData"}) {
    if (!status.contains(key) || !status[key].is_string()) continue;
    const std::string value = status[key].get<std::string>();
    if (value.size() < 8 || quotable.find(value) != std::string::npos) continue;
    nlohmann::json without = answer;
    without["status"][key] = std::string(value.size(), '#');
    secrets.push_back({value, without.dump()});
  }
  return secrets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kube::ExecConfig exec;
  exec.command = "credential-plugin";
  exec.api_version =
      data[0] % 2 ? "client.authentication.k8s.io/v1" : "client.authentication.k8s.io/v1beta1";
  const std::string output(fuzz::Bytes(data + 1, size - 1));
  Result<std::shared_ptr<const kube::ExecCredentials>> parsed =
      kube::ParseExecCredentialOutput(exec, output);
  if (parsed.ok()) {
    const kube::ExecCredentials& c = **parsed;
    fuzz::Check(!c.token.empty() || (!c.client_certificate.empty() && !c.client_key.empty()),
                "accepted credentials hold a token or a certificate and key");
    fuzz::Check(c.client_certificate.empty() == c.client_key.empty(),
                "a certificate comes with its key");
    return 0;
  }
  const std::string& message = parsed.error().message();
  fuzz::Check(!message.empty(), "a refusal says why");
  for (const Secret& secret : secretsOf(output)) {
    if (message.find(secret.value) == std::string::npos) continue;
    // The text may also be one of the refusal's own words: then the refusal
    // of the answer without the credential holds it as well.
    Result<std::shared_ptr<const kube::ExecCredentials>> without =
        kube::ParseExecCredentialOutput(exec, secret.answer_without_it);
    fuzz::Check(!without.ok() && without.error().message().find(secret.value) != std::string::npos,
                "a refusal never quotes a credential", message);
  }
  return 0;
}
