/*
 * Turns the registry commands' options into Kubernetes API calls on two objects that share a name
 * and namespace: a Secret with a one-server docker config payload, and a SecretExport. Object
 * writes and the read of the Secret go through the kube client, while lists and SecretExport reads
 * go through the dornclient connection that supplies it. An add creates the Secret before the
 * export and a delete takes the opposite order; an update reads the Secret, checks its payload,
 * writes it back and then follows the export choice. The first error ends an operation, except
 * that deleting an export that is not there counts as done.
 */
#include "secret/pkg/packageclient/package_client.h"

#include <optional>
#include <utility>

#include "exportapi/v1alpha1/register.h"
#include "kube/json.h"
#include "secret/pkg/packagedatamodel/docker_config_json.h"

namespace regsecret::packageclient {
namespace {

namespace corev1 = kube::corev1;
namespace v1alpha1 = exportapi::v1alpha1;
using kube::Json;
using packagedatamodel::DockerConfigEntry;
using packagedatamodel::DockerConfigJSON;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The payload of a registry secret with one server entry.
Result<SecretString> newPayload(const std::string& server, const std::string& username,
                                const SecretString& password) {
  // The config starts empty, so the payload names this one server with these two members. An
  // update rebuilds the entry here too: a stored "auth" member beside username and password is not
  // carried over.
  DockerConfigJSON config;
  config.Auths[server] = DockerConfigEntry{username, password};
  return packagedatamodel::MarshalDockerConfigJSON(config);
}

// What an update keeps of the stored secret when the user gives nothing new.
struct storedCredentials {
  std::string server;
  // Empty when the stored entry has no username; the caller must then get one from the options or
  // refuse the update.
  std::string username;
  SecretString password;
};

// A member of a stored entry that must be a string when present. Its value
// is never quoted in the error: it may be a credential.
Result<std::optional<std::string>> optionalString(const Json& entry, const char* key,
                                                  const std::string& secret_name) {
  auto it = entry.find(key);
  // An absent member is a success with an empty optional, so the caller decides whether that
  // matters. A JSON null is present but not a string, and fails below.
  if (it == entry.end()) return std::optional<std::string>();
  if (!it->is_string()) {
    return Error("the '" + std::string(key) + "' entry of secret " + quoted(secret_name) +
                 " is a JSON " + std::string(kube::JsonTypeName(*it)) + ", not a string");
  }
  return std::optional<std::string>(it->get<std::string>());
}

// Reads the stored credentials under the rules an update must follow: one
// registry entry, the same server when one is given, and a stored password.
// A payload shaped otherwise is refused before anything is written.
Result<storedCredentials> extractExistingSecretCredentials(const corev1::Secret& secret,
                                                           const RegistrySecretOptions& options) {
  const std::string& name = options.SecretName;
  auto data = secret.Data.find(std::string(corev1::kDockerConfigJsonKey));
  // A secret without the docker config key is parsed as empty text, so it fails in the parser just
  // as an empty payload does.
  Result<Json> document =
      kube::ParseJson(data == secret.Data.end() ? std::string_view() : data->second.Reveal());
  if (!document.ok()) return document.error();
  // Checked before the lookup, so that a payload such as [] is reported by its type and not as an
  // object that lacks 'auths'.
  if (!document->is_object()) {
    return Error("json: cannot unmarshal " + std::string(kube::JsonTypeName(*document)) +
                 " into a JSON object");
  }
  auto auths = document->find("auths");
  if (auths == document->end()) return Error("no 'auths' entry exists in secret " + quoted(name));
  if (!auths->is_object()) {
    return Error("the 'auths' entry of secret " + quoted(name) + " is a JSON " +
                 std::string(kube::JsonTypeName(*auths)) + ", not an object");
  }
  // Exactly one entry may exist, since the payload written back holds one server. An empty 'auths'
  // is refused with the same error as two entries.
  if (auths->size() != 1) {
    return Error("updating secret " + quoted(name) +
                 " is not allowed as multiple registry entries exists");
  }
  // Both names refer into `document`, so they are valid only while it lives; the result below
  // takes its own copy of the server. The size check above makes begin() valid.
  const auto& [server, entry] = *auths->get_ref<const Json::object_t&>().begin();
  // The comparison is exact, case included: a stored "Reg" refuses a given "reg". An empty option
  // means no server was given and accepts the stored one.
  if (!options.Server.empty() && options.Server != server) {
    return Error("secret " + quoted(name) + " already exists and the registry server's value is " +
                 quoted(server) +
                 ". Changing the value of the registry server FQDN is not allowed");
  }
  if (!entry.is_object()) {
    return Error("the registry entry " + quoted(server) + " of secret " + quoted(name) +
                 " is a JSON " + std::string(kube::JsonTypeName(entry)) + ", not an object");
  }
  Result<std::optional<std::string>> username = optionalString(entry, "username", name);
  if (!username.ok()) return username.error();
  Result<std::optional<std::string>> password = optionalString(entry, "password", name);
  if (!password.ok()) return password.error();
  // Only a missing password is refused; an empty string counts as stored. A missing username
  // becomes empty and is left to the caller to judge.
  if (!password->has_value()) return Error("no 'password' entry exists in secret " + quoted(name));
  return storedCredentials{server, username->value_or(""), SecretString(std::move(**password))};
}

// The store over one dornclient connection. It keeps no record of earlier calls, and failures come
// back as values; wrapping one adds the failed step to its text and keeps its kind, so
// IsNotFound() still works on the result.
class pkgClient final : public PackageClient {
 public:
  explicit pkgClient(std::unique_ptr<dornclient::Client> client) : dornClient(std::move(client)) {}

  Result<void> AddRegistrySecret(const RegistrySecretOptions& options) override {
    // The payload is built before the first request, so a marshalling failure leaves the cluster
    // unchanged.
    Result<SecretString> payload = newPayload(options.Server, options.Username, options.Password);
    if (!payload.ok()) return payload.error();
    corev1::Secret secret = newSecret(options.SecretName, options.Namespace,
                                      std::string(corev1::kSecretTypeDockerConfigJson));
    secret.Data[std::string(corev1::kDockerConfigJsonKey)] = std::move(payload).value();
    if (auto r = client().Create(secret); !r.ok()) {
      return r.error().Wrap("failed to create Secret resource");
    }
    // An add follows options.ExportToAllNamespaces, whereas an update follows options.Export. If
    // the create below fails, the Secret made above stays.
    if (!options.ExportToAllNamespaces) return {};
    v1alpha1::SecretExport secret_export = newSecretExport(options.SecretName, options.Namespace);
    if (auto r = client().Create(secret_export); !r.ok()) {
      return r.error().Wrap("failed to create SecretExport resource");
    }
    return {};
  }

  // The export goes first: if its removal fails, the Secret is still untouched and the delete can
  // be repeated.
  DeleteResult DeleteRegistrySecret(const RegistrySecretOptions& options) override {
    if (auto r = client().Delete(exportKey(options)); !r.ok() && !IsNotFound(r.error())) {
      return {true, r.error().Wrap("failed to delete SecretExport resource")};
    }
    corev1::Secret secret;
    secret.ObjectMeta.Name = options.SecretName;
    secret.ObjectMeta.Namespace = options.Namespace;
    Result<void> deleted = client().Delete(secret);
    if (deleted.ok()) return {true, {}};
    // Describes the Secret alone: found is false even when an export was removed just above.
    if (IsNotFound(deleted.error())) return {false, {}};
    return {true, deleted.error().Wrap("failed to delete Secret resource")};
  }

  // Must mirror the reads of UpdateRegistrySecret. The export is read there only for an explicit
  // true: an absent choice leaves it alone and false deletes it without reading, and comparing the
  // optional with true rules out both.
  void ReadAheadUpdate(const RegistrySecretOptions& options) override {
    client().ReadAheadGet<corev1::Secret>({options.Namespace, options.SecretName});
    if (options.Export.ExportToAllNamespaces == true) {
      dornClient->ReadAheadSecretExport(options.SecretName, options.Namespace);
    }
  }

  void ReadAheadSecretExports(const RegistrySecretOptions& options) override {
    dornClient->ReadAheadSecretExports(options.Namespace);
  }

  Result<v1alpha1::SecretExport> GetSecretExport(const RegistrySecretOptions& options) override {
    Result<v1alpha1::SecretExport> found =
        dornClient->GetSecretExport(options.SecretName, options.Namespace);
    if (!found.ok())
      return found.error().Wrap("failed to get existing secret export in the cluster");
    return found;
  }

  Result<corev1::SecretList> ListRegistrySecrets(const RegistrySecretOptions& options) override {
    Result<corev1::SecretList> secrets = dornClient->ListRegistrySecrets(options.Namespace);
    if (!secrets.ok()) return secrets.error().Wrap(kListSecretsFailed);
    return secrets;
  }

  Result<void> VisitRegistrySecrets(const RegistrySecretOptions& options,
                                    const dornclient::SecretVisitor& visit) override {
    // The visitor's own errors are the caller's and go back unwrapped.
    std::optional<Error> visitor_error;
    // The lambda keeps a copy of the visitor's error, because the result of the walk alone does
    // not say whether the visitor or the list request failed.
    Result<void> walked = dornClient->VisitRegistrySecrets(
        options.Namespace, [&](corev1::Secret&& secret) -> Result<void> {
          Result<void> r = visit(std::move(secret));
          if (!r.ok()) visitor_error = r.error();
          return r;
        });
    // Tested before `walked`, or the visitor's error would be wrapped as a failure to list.
    if (visitor_error) return *visitor_error;
    if (!walked.ok()) return walked.error().Wrap(kListSecretsFailed);
    return {};
  }

  Result<v1alpha1::SecretExportList> ListSecretExports(
      const RegistrySecretOptions& options) override {
    Result<v1alpha1::SecretExportList> exports = dornClient->ListSecretExports(options.Namespace);
    if (!exports.ok()) {
      return exports.error().Wrap("failed to list existing secret exports in the cluster");
    }
    return exports;
  }

  // Reads the Secret, fills what the options leave empty from its stored credentials, and writes
  // the whole object back. The server always comes from the stored entry. Nothing is written until
  // the payload has passed the checks and a username is known.
  Result<void> UpdateRegistrySecret(const RegistrySecretOptions& options) override {
    corev1::Secret secret;
    if (auto r = client().Get({options.Namespace, options.SecretName}, secret); !r.ok()) {
      // Only a missing Secret gets the new text, which names the namespace as well; it keeps the
      // not-found kind for callers that test it. Other errors pass through unchanged.
      if (!IsNotFound(r.error())) return r.error();
      return Error("secret " + quoted(options.SecretName) + " does not exist in namespace " +
                       quoted(options.Namespace),
                   ErrorKind::kNotFound);
    }
    Result<storedCredentials> stored = extractExistingSecretCredentials(secret, options);
    if (!stored.ok()) return stored.error();
    std::string username = options.Username.empty() ? stored->username : options.Username;
    // Reached with nothing when the stored entry is {"password":"p"} and no username was given.
    if (username.empty()) {
      return Error("no 'username' is provided for the secret " + quoted(options.SecretName) +
                   ". Please provide one through --username flag");
    }
    // Refers to whichever value is chosen instead of copying the secret, so `stored` must stay
    // alive until the payload is built.
    const SecretString& password = options.Password.empty() ? stored->password : options.Password;
    Result<SecretString> payload = newPayload(stored->server, username, password);
    if (!payload.ok()) return payload.error();

    // An update replaces the whole object, so it starts from what was read: labels and other data
    // keys would be lost if only the payload were sent.
    corev1::Secret updated = secret.DeepCopy();
    updated.Data[std::string(corev1::kDockerConfigJsonKey)] = std::move(payload).value();
    // The resourceVersion read above goes back with the object: a change made
    // meanwhile by someone else ends in a conflict instead of being lost.
    if (auto r = client().Update(updated); !r.ok()) {
      return r.error().Wrap("failed to update Secret resource");
    }
    // Runs after the Secret has been written, so an error from here means the credentials are
    // changed but the export is not.
    return UpdateSecretExport(options);
  }

  // Follows the export choice: absent leaves the SecretExport alone, true
  // exports to all namespaces, false removes the export.
  Result<void> UpdateSecretExport(const RegistrySecretOptions& options) {
    const std::optional<bool>& choice = options.Export.ExportToAllNamespaces;
    if (!choice.has_value()) return {};
    if (!*choice) {
      // An export that is already gone is the state asked for, not a failure.
      if (auto r = client().Delete(exportKey(options)); !r.ok() && !IsNotFound(r.error())) {
        return r.error().Wrap("failed to delete SecretExport resource");
      }
      return {};
    }
    Result<v1alpha1::SecretExport> existing =
        dornClient->GetSecretExport(options.SecretName, options.Namespace);
    if (existing.ok()) {
      // The copy carries the resourceVersion just read. Both target fields are set, so an export
      // to "b" and ["c"] ends up with ["*"] alone.
      v1alpha1::SecretExport updated = existing->DeepCopy();
      updated.Spec.ToNamespace.clear();
      updated.Spec.ToNamespaces = {"*"};
      if (auto r = client().Update(updated); !r.ok()) {
        return r.error().Wrap("failed to update SecretExport resource");
      }
      return {};
    }
    // Only a not-found answer leads to a create; after another failure it is unknown whether an
    // export exists.
    if (!IsNotFound(existing.error())) return existing.error();
    v1alpha1::SecretExport created = newSecretExport(options.SecretName, options.Namespace);
    if (auto r = client().Create(created); !r.ok()) {
      return r.error().Wrap("failed to create SecretExport resource");
    }
    return {};
  }

  // Leaves Data empty; the caller adds the payload under the key that belongs to the type.
  corev1::Secret newSecret(const std::string& name, const std::string& ns,
                           const std::string& type) const {
    corev1::Secret secret;
    secret.APIVersion = "v1";
    secret.Kind = "Secret";
    secret.ObjectMeta.Name = name;
    secret.ObjectMeta.Namespace = ns;
    secret.Type = type;
    return secret;
  }

  v1alpha1::SecretExport newSecretExport(const std::string& name, const std::string& ns) const {
    v1alpha1::SecretExport secret_export = exportKey(name, ns);
    secret_export.Spec.ToNamespaces = {"*"};
    return secret_export;
  }

 private:
  // Shared by the list and the visit, so that both report a failed request in the same words.
  static constexpr char kListSecretsFailed[] =
      "failed to list existing registry secrets in the cluster";

  kube::Client& client() { return dornClient->GetClient(); }

  // A SecretExport named only by its type, name and namespace.
  static v1alpha1::SecretExport exportKey(const std::string& name, const std::string& ns) {
    v1alpha1::SecretExport secret_export;
    secret_export.APIVersion = v1alpha1::SchemeGroupVersion().String();
    secret_export.Kind = "SecretExport";
    secret_export.ObjectMeta.Name = name;
    secret_export.ObjectMeta.Namespace = ns;
    return secret_export;
  }
  static v1alpha1::SecretExport exportKey(const RegistrySecretOptions& options) {
    return exportKey(options.SecretName, options.Namespace);
  }

  // Owned by the store and used without a null check, so the constructor must be given a live
  // connection.
  std::unique_ptr<dornclient::Client> dornClient;
};

}  // namespace

// The overload that does the work: the two below end here with the default connector, the last one
// with an empty context as well. A connection error is returned as it came.
Result<std::unique_ptr<PackageClient>> NewPackageClientForContext(
    const std::string& kubeconfig_path, const std::string& context, const Env& env,
    const dornclient::Connector& connector) {
  Result<std::unique_ptr<dornclient::Client>> client =
      dornclient::NewDornClientForContext(kubeconfig_path, context, env, connector);
  if (!client.ok()) return client.error();
  // Converted to the interface here, since the concrete class is local to this file.
  return std::unique_ptr<PackageClient>(new pkgClient(std::move(client).value()));
}

Result<std::unique_ptr<PackageClient>> NewPackageClientForContext(
    const std::string& kubeconfig_path, const std::string& context, const Env& env) {
  return NewPackageClientForContext(kubeconfig_path, context, env, dornclient::DefaultConnector());
}

Result<std::unique_ptr<PackageClient>> NewPackageClient(const std::string& kubeconfig_path,
                                                        const Env& env) {
  return NewPackageClientForContext(kubeconfig_path, "", env);
}

}  // namespace regsecret::packageclient
