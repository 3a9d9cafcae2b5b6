// Lists the registry secrets of every namespace through the plugin's cluster
// client and decodes them completely, as a whole process, for comparison with
// `kubectl get secrets -A --field-selector type=kubernetes.io/dockerconfigjson -o json`.
//
//   bench_list_secrets --kubeconfig PATH [--print]
//
// Without --print it writes the number of secrets and of registry entries.
// With --print it writes the whole list as JSON shaped like kubectl's -o json
// (a v1 List, items with apiVersion and kind, without managedFields, four-space
// indent), so that both sides produce output of about the same size; every
// data value is written as a run of '*' as long as its base64 text, so no
// credential reaches the screen.
#include <iostream>
#include <string>
#include <string_view>

#include "base/env.h"
#include "kube/json.h"
#include "secret/pkg/dornclient/dorn_client.h"
#include "secret/pkg/packagedatamodel/docker_config_json.h"

namespace {

using namespace regsecret;

constexpr int kIndent = 4;

size_t base64Length(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes `text` with `indent` extra spaces after every line break.
void writeIndented(std::ostream& out, std::string_view text, int indent) {
  const std::string pad(indent, ' ');
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    out.write(text.data() + start, static_cast<std::streamsize>(end - start + 1));
    out << pad;
  }
  out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

Result<void> printList(std::ostream& out, kube::corev1::SecretList& list) {
  out << "{\n    \"apiVersion\": \"v1\",\n    \"items\": [";
  bool first = true;
  for (kube::corev1::Secret& item : list.Items) {
    if (item.ObjectMeta.UnknownFields.is_object()) item.ObjectMeta.UnknownFields.erase("managedFields");
    item.APIVersion = "v1";
    item.Kind = "Secret";
    kube::Json object = kube::Encode(item);
    if (auto data = object.find("data"); data != object.end()) {
      for (const auto& [key, value] : item.Data)
        (*data)[key] = std::string(base64Length(value.Reveal().size()), '*');
    }
    std::string text;
    try {
      text = object.dump(kIndent);
    } catch (const kube::Json::exception& e) {
      return Error(std::string("cannot print secret '") + item.ObjectMeta.Name + "': " + e.what());
    }
    out << (first ? "\n        " : ",\n        ");
    writeIndented(out, text, 2 * kIndent);
    first = false;
  }
  out << (first ? "],\n" : "\n    ],\n");
  out << "    \"kind\": \"List\",\n    \"metadata\": {\n        \"resourceVersion\": \"\"\n    }\n}\n";
  return {};
}

int usage(std::ostream& err) {
  err << "usage: bench_list_secrets --kubeconfig PATH [--print]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::string kubeconfig;
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--print") {
      print = true;
    } else if (arg == "--kubeconfig" && i + 1 < argc) {
      kubeconfig = argv[++i];
    } else {
      return usage(std::cerr);
    }
  }

  Result<std::unique_ptr<dornclient::Client>> client =
      dornclient::NewDornClient(kubeconfig, ProcessEnv());
  if (!client.ok()) {
    std::cerr << "Error: " << client.error().message() << "\n";
    return 1;
  }
  Result<kube::corev1::SecretList> list = (*client)->ListRegistrySecrets("");
  if (!list.ok()) {
    std::cerr << "Error: " << list.error().message() << "\n";
    return 1;
  }

  // Every payload is read as the list command reads it.
  size_t registries = 0;
  for (const kube::corev1::Secret& item : list->Items) {
    auto payload = item.Data.find(std::string(kube::corev1::kDockerConfigJsonKey));
    if (payload == item.Data.end()) continue;
    Result<packagedatamodel::DockerConfigJSON> config =
        packagedatamodel::UnmarshalDockerConfigJSON(payload->second.Reveal());
    if (!config.ok()) {
      std::cerr << "Error: secret '" << item.ObjectMeta.Namespace << "/" << item.ObjectMeta.Name
                << "': " << config.error().message() << "\n";
      return 1;
    }
    registries += config->Auths.size();
  }

  if (print) {
    if (Result<void> r = printList(std::cout, *list); !r.ok()) {
      std::cerr << "Error: " << r.error().message() << "\n";
      return 1;
    }
  } else {
    std::cout << list->Items.size() << " registry secrets, " << registries
              << " registry entries\n";
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
