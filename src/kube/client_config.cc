/*
 * Turns kubeconfig data or a pod's service account into one RestConfig. GetKubeConfigForContext
 * takes either the explicit-file route or the default-locations route, and whatever kubeconfig
 * they load ends in restConfigFromKubeConfig. That function finds the context, its user and its
 * cluster, gathers rule violations in one list, and builds a configuration when the list is empty.
 * Its `empty` flag travels beside the error, because the default route answers a configuration
 * with nothing usable by trying the service account, while an invalid one is reported. The
 * building step relies on the validation before it.
 */
#include "kube/client_config.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "kube/home_dir.h"
#include "kube/local_file.h"
#include "kube/server_url.h"
#include "platform/system_info.h"
#include "platform/user.h"
#include "platform/file_path.h"

namespace regsecret::kube {
namespace {

// Also works as a marker: restConfigFromKubeConfig compares the error list with this text to
// recognise an empty configuration, so another rule must not report the same words.
constexpr char kEmptyCluster[] = "cluster has no server defined";

// Several errors read "[e1, e2]", one reads as itself; repeats are dropped.
std::string aggregate(const std::vector<std::string>& errors) {
  // Keeps the order of first appearance, while `seen` only answers whether a text is a repeat. {a,
  // b, a} gives "[a, b]" and {a, a} gives plain "a". An empty list would give "[]", so callers
  // check for errors first.
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (const std::string& e : errors) {
    if (seen.insert(e).second) unique.push_back(e);
  }
  if (unique.size() == 1) return unique[0];
  std::string out = "[";
  for (size_t i = 0; i < unique.size(); ++i) out += (i > 0 ? ", " : "") + unique[i];
  return out + "]";
}

std::string dq(const std::string& text) { return "\"" + text + "\""; }

// Probes that a configured file can be opened, as the reference validator does.
std::optional<std::string> unreadable(const std::string& path) {
  // The content is thrown away; only the outcome of the read matters. The reader's own message
  // becomes the reason after "due to", as in "open <path>: no such file or directory".
  Result<std::string> content = ReadLocalFile(path);
  if (content.ok()) return std::nullopt;
  return content.error().message();
}

// Appends to `errors` instead of stopping at the first problem, so one run reports them together.
// The order of the checks is the order of the messages in the joined text. A user with no fields
// set adds nothing, which lets a context without a user pass.
void validateAuthInfo(const std::string& name, const KubeAuthInfo& user,
                      std::vector<std::string>& errors) {
  // Counts just the inline token and basic authentication. A token file, a client certificate or
  // an exec plugin is not added, so a token beside a certificate does not break the one-method
  // rule.
  std::vector<std::string> methods;
  if (!user.token.empty()) methods.push_back("token");
  if (!user.username.empty() || !user.password.empty()) methods.push_back("basicAuth");
  // The key rules apply once a certificate is given in either form; a key on its own is neither
  // checked nor opened here.
  if (!user.client_certificate.empty() || !user.client_certificate_data.empty()) {
    // Despite the wording about overriding, giving both forms is a violation like the others and
    // the configuration is refused.
    if (!user.client_certificate.empty() && !user.client_certificate_data.empty()) {
      errors.push_back("client-cert-data and client-cert are both specified for " + name +
                       ". client-cert-data will override.");
    }
    if (!user.client_key.empty() && !user.client_key_data.empty()) {
      errors.push_back("client-key-data and client-key are both specified for " + name +
                       "; client-key-data will override");
    }
    if (user.client_key.empty() && user.client_key_data.empty()) {
      errors.push_back("client-key-data or client-key must be specified for " + name +
                       " to use the clientCert authentication method.");
    }
    // The path is probed even when inline data is present too, so an unreadable file then adds a
    // second message.
    if (!user.client_certificate.empty()) {
      if (auto why = unreadable(user.client_certificate)) {
        errors.push_back("unable to read client-cert " + user.client_certificate + " for " + name +
                         " due to " + *why);
      }
    }
    if (!user.client_key.empty()) {
      if (auto why = unreadable(user.client_key)) {
        errors.push_back("unable to read client-key " + user.client_key + " for " + name +
                         " due to " + *why);
      }
    }
  }
  // The plugin checks do not depend on one another: a block lacking both command and apiVersion
  // yields two messages.
  if (user.exec) {
    const ExecConfig& exec = *user.exec;
    if (user.auth_provider) {
      errors.push_back("authProvider cannot be provided in combination with an exec plugin for " +
                       name);
    }
    if (exec.command.empty()) {
      errors.push_back("command must be specified for " + name +
                       " to use exec authentication plugin");
    }
    if (exec.api_version.empty()) {
      errors.push_back("apiVersion must be specified for " + name +
                       " to use exec authentication plugin");
    }
    // A variable without a name is refused, one with an empty value is accepted. Several nameless
    // variables produce identical texts, which aggregate later folds into one.
    for (const auto& [var, value] : exec.env) {
      if (var.empty()) {
        errors.push_back("env variable name must be specified for " + name +
                         " to use exec authentication plugin");
      }
    }
    if (exec.interactive_mode.empty()) {
      errors.push_back("interactiveMode must be specified for " + name +
                       " to use exec authentication plugin");
    } else if (exec.interactive_mode != "Never" && exec.interactive_mode != "IfAvailable" &&
               exec.interactive_mode != "Always") {
      errors.push_back("invalid interactiveMode for " + name + ": " + dq(exec.interactive_mode));
    }
  }
  // These names are joined by blanks, not commas: a token with a username gives "found [token
  // basicAuth]".
  if (methods.size() > 1) {
    std::string found = "[";
    for (size_t i = 0; i < methods.size(); ++i) found += (i > 0 ? " " : "") + methods[i];
    errors.push_back("more than one authentication method found for " + name + "; found " + found +
                     "], only one is allowed");
  }
  // Uid, groups and extra fields merely qualify an impersonated user, so they need `impersonate`
  // to be set. Groups [g] alone fail; a user name alone passes.
  if ((!user.impersonate_uid.empty() || !user.impersonate_groups.empty() ||
       !user.impersonate_user_extra.empty()) &&
      user.impersonate.empty()) {
    errors.push_back("requesting uid, groups or user-extra for " + name +
                     " without impersonating a user");
  }
}

void validateCluster(const std::string& name, const KubeCluster& cluster,
                     std::vector<std::string>& errors) {
  // A cluster equal to a default-constructed one reports the marker alone. Returning here keeps
  // the "no server" text out of the list, which would otherwise hold two errors and no longer
  // count as empty. A cluster with some other field set but no server goes on and gets the message
  // below.
  if (cluster == KubeCluster{}) {
    errors.push_back(kEmptyCluster);
    return;
  }
  if (cluster.server.empty()) {
    errors.push_back(name.empty() ? "default cluster has no server defined"
                                  : "no server found for cluster " + dq(name));
  }
  if (!cluster.proxy_url.empty()) {
    std::string scheme = UrlScheme(cluster.proxy_url);
    if (scheme != "http" && scheme != "https" && scheme != "socks5") {
      errors.push_back("invalid 'proxy-url' " + dq(RedactUrl(cluster.proxy_url)) + " for cluster " +
                       dq(name) + ": unsupported scheme " + dq(scheme) +
                       ", must be http, https, or socks5");
    }
  }
  if (!cluster.certificate_authority.empty() && !cluster.certificate_authority_data.empty()) {
    errors.push_back(
        "certificate-authority-data and certificate-authority are both specified for " + name +
        ". certificate-authority-data will override.");
  }
  if (!cluster.certificate_authority.empty()) {
    if (auto why = unreadable(cluster.certificate_authority)) {
      errors.push_back("unable to read certificate-authority " + cluster.certificate_authority +
                       " for " + name + " due to " + *why);
    }
  }
}

// Control characters other than white space, as in ANSI escape sequences,
// are spelled out ("U+001B") so a hint cannot drive the user's terminal.
std::string cleanEscapeCodes(const std::string& text) {
  std::string out;
  // The unsigned type matters: bytes of 0x80 and above, as in UTF-8 text, would be negative in a
  // signed char and pass for control characters. It also keeps the index into kHex within 0 to 15.
  for (unsigned char c : text) {
    // 0x09 to 0x0d, tab to carriage return, stay as they are; 0x7f is the delete character.
    bool control = (c < 0x20 && (c < 0x09 || c > 0x0d)) || c == 0x7f;
    if (!control) {
      out += static_cast<char>(c);
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out += "U+00";
    // High half first, then low half: 0x1B gives 1 and 11, hence "U+001B".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Strips a query and fragment from the server address and makes an address
// without a scheme plain HTTP, as the reference client does.
std::string normaliseServer(const std::string& server) {
  std::string host = server.substr(0, server.find_first_of("?#"));
  if (host.find("://") == std::string::npos) host = "http://" + host;
  return host;
}

// Builds the configuration of a context that passed validation.
Result<RestConfig> buildRestConfig(const KubeCluster& cluster, const KubeAuthInfo& user) {
  RestConfig config;
  // Must be set before the scheme test below, which looks at the normalised address. The proxy and
  // impersonation fields are filled in ahead of that test too, so they also reach a plain HTTP
  // server's configuration.
  config.host = normaliseServer(cluster.server);
  config.proxy_url = cluster.proxy_url;
  config.disable_compression = cluster.disable_compression;
  config.impersonate_user = user.impersonate;
  config.impersonate_uid = user.impersonate_uid;
  config.impersonate_groups = user.impersonate_groups;
  config.impersonate_extra = user.impersonate_user_extra;

  // Credentials and server identity only apply over TLS: a plain HTTP
  // server never sees a token, a password or a client certificate.
  if (UrlScheme(config.host) != "https") return config;

  config.ca_file = cluster.certificate_authority;
  config.ca_data = cluster.certificate_authority_data;
  config.insecure = cluster.insecure_skip_tls_verify;
  config.server_name = cluster.tls_server_name;

  // An inline token wins and its file is merely noted, not read, so a missing file does not fail
  // here. When the file is the sole source it must be readable now, and its content is kept as
  // read, final newline included.
  if (!user.token.empty()) {
    config.bearer_token = user.token;
    config.bearer_token_file = user.token_file;
  } else if (!user.token_file.empty()) {
    Result<std::string> token = ReadLocalFile(user.token_file);
    if (!token.ok()) return token.error();
    config.bearer_token = SecretString(std::move(*token));
    config.bearer_token_file = user.token_file;
  }
  // Validation has already refused a certificate without a key and both forms of either, so one
  // form of each arrives here and the other is empty.
  if (!user.client_certificate.empty() || !user.client_certificate_data.empty()) {
    config.cert_file = user.client_certificate;
    config.cert_data = user.client_certificate_data;
    config.key_file = user.client_key;
    config.key_data = user.client_key_data;
  }
  if (!user.username.empty() || !user.password.empty()) {
    config.username = user.username;
    config.password = user.password;
  }
  if (user.auth_provider) config.auth_provider = user.auth_provider->name;
  if (user.exec) {
    config.exec = *user.exec;
    // Cleaned while copying, so whoever prints the hint later gets the harmless spelling. The
    // cluster's own extension data is attached to the plugin settings here because it comes from
    // the cluster entry, not the user.
    config.exec->install_hint = cleanEscapeCodes(config.exec->install_hint);
    config.exec->cluster_config = cluster.exec_extension;
  }
  return config;
}

// RestConfigFromKubeConfig, telling apart the configuration that holds
// nothing usable, after which a pod's service account may still be used.
Result<RestConfig> restConfigFromKubeConfig(const KubeConfig& config, const std::string& context,
                                            bool& empty) {
  // Reset on entry, so the caller never sees a value from an earlier use of its variable.
  empty = false;
  if (config.empty()) {
    empty = true;
    return Error("invalid configuration: " + EmptyConfigMessage());
  }
  const std::string context_name = context.empty() ? config.current_context : context;
  std::vector<std::string> errors;
  // This pointer and the two below refer into `config` or to the static blanks, so nothing is
  // copied before the build.
  const KubeContext* selected = nullptr;
  if (!context_name.empty()) {
    // An unknown context leaves `selected` null and the blank cluster in use. The list then holds
    // "context was not found..." and the marker, two errors, so the result is invalid, not empty.
    auto it = config.contexts.find(context_name);
    if (it != config.contexts.end())
      selected = &it->second;
    else
      errors.push_back("context was not found for specified context: " + context_name);
  }

  static const KubeAuthInfo kNoUser;
  static const KubeCluster kNoCluster;
  const KubeAuthInfo* user = &kNoUser;
  const KubeCluster* cluster = &kNoCluster;
  // A cluster that is named but absent is reported once. Without this flag the blank cluster would
  // be validated as well and add the marker as a second, misleading error.
  bool cluster_missing = false;
  if (selected != nullptr && !selected->user.empty()) {
    auto it = config.users.find(selected->user);
    if (it != config.users.end())
      user = &it->second;
    else
      errors.push_back("user " + dq(selected->user) + " was not found for context " +
                       dq(context_name));
  }
  if (selected != nullptr && !selected->cluster.empty()) {
    auto it = config.clusters.find(selected->cluster);
    if (it != config.clusters.end()) {
      cluster = &it->second;
    } else {
      cluster_missing = true;
      errors.push_back("cluster " + dq(selected->cluster) + " was not found for context " +
                       dq(context_name));
    }
  }
  validateAuthInfo(selected != nullptr ? selected->user : "", *user, errors);
  if (!cluster_missing)
    validateCluster(selected != nullptr ? selected->cluster : "", *cluster, errors);

  // The marker has to be the sole error. That happens, for example, when no context is chosen
  // though clusters are defined; a user violation next to it makes the configuration invalid
  // instead.
  if (errors.size() == 1 && errors[0] == kEmptyCluster) {
    empty = true;
    return Error("invalid configuration: " + EmptyConfigMessage());
  }
  if (!errors.empty()) return Error("invalid configuration: " + aggregate(errors));
  return buildRestConfig(*cluster, *user);
}

// The current context and the cluster and user it names, as far as they exist.
KubeConfig selectCurrentContext(const KubeConfig& config) {
  // Holds at most one context, one cluster and one user. Names that lead nowhere are left out but
  // stay mentioned in the context or in current_context, so the later validation can still report
  // them as not found.
  KubeConfig selected;
  selected.current_context = config.current_context;
  auto context = config.contexts.find(config.current_context);
  if (context == config.contexts.end()) return selected;
  selected.contexts.insert(*context);
  if (auto it = config.clusters.find(context->second.cluster); it != config.clusters.end())
    selected.clusters.insert(*it);
  if (auto it = config.users.find(context->second.user); it != config.users.end())
    selected.users.insert(*it);
  return selected;
}

// Uses the RestConfigFromKubeConfig that drops the `empty` flag, so a file named by the caller
// never falls back to the service account.
Result<RestConfig> fromExplicitFile(const std::string& path, const std::string& context) {
  // Read as it stands: the configuration is rebuilt from in-memory bytes, so
  // relative certificate, key, CA and token-file paths resolve against the
  // working directory, not the file's folder (files found through KUBECONFIG
  // or the home folder resolve against their own folders).
  Result<KubeConfig> loaded = ReadKubeConfigFile(path);
  if (!loaded.ok()) return loaded.error().Wrap("failed to load kubeconfig from " + path);
  // Has to precede the selection, which follows current_context. From here on the override is part
  // of the configuration and later calls pass an empty context.
  if (!context.empty()) loaded->current_context = context;
  // The selected configuration goes through its serialised form, so that
  // exactly what a kubeconfig can say is what gets used. Only the entries
  // the current context names make that trip: a kubeconfig of 100,000
  // clusters costs one read, not three.
  KubeConfig selected = selectCurrentContext(*loaded);
  if (selected.empty()) {
    // Nothing is selected, so nothing is used: only the verdict remains.
    Result<RestConfig> config = RestConfigFromKubeConfig(*loaded, "");
    if (!config.ok()) return config.error().Wrap("Unable to set up rest config");
    return config;
  }
  // The serialised text can contain tokens and passwords, so it is held as a SecretString and
  // revealed just for the parser.
  Result<SecretString> bytes = SerializeKubeConfig(selected);
  if (!bytes.ok()) return bytes.error().Wrap("Unable to write config");
  Result<KubeConfig> reparsed = ParseKubeConfig(bytes->Reveal());
  if (!reparsed.ok()) return reparsed.error().Wrap("Unable to set up rest config");
  Result<RestConfig> config = RestConfigFromKubeConfig(*reparsed, "");
  if (!config.ok()) return config.error().Wrap("Unable to set up rest config");
  return config;
}

std::vector<std::string> splitPathList(const std::string& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  const char separator = platform::PathListSeparator();
  size_t start = 0;
  // The bound includes list.size(), so the piece after a final separator is visited too; it is
  // empty and dropped. With ':' as separator, "a::b:a" gives {a, b}.
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    if (!entry.empty() && seen.insert(entry).second) out.push_back(std::move(entry));
    start = end + 1;
  }
  return out;
}

// File order decides the merge, as the first definition of a name wins. Missing files are skipped
// silently, but one broken file fails the whole load, after the remaining files have been tried so
// that they are named too.
Result<KubeConfig> loadAndMerge(const std::vector<std::string>& files) {
  KubeConfig merged;
  std::vector<std::string> errors;
  for (const std::string& file : files) {
    if (LocalFileMissing(file)) continue;
    Result<KubeConfig> config = LoadKubeConfigFile(file);
    if (!config.ok()) {
      errors.push_back("error loading config file \"" + file + "\": " + config.error().message());
      continue;
    }
    MergeKubeConfig(merged, std::move(*config));
  }
  if (!errors.empty()) return Error(aggregate(errors));
  return merged;
}

Result<RestConfig> fromDefaultLocations(const Env& env, const ClientConfigOptions& options) {
  const std::string kubeconfig_list = env.Get("KUBECONFIG");
  // A KUBECONFIG set to an empty string counts as not set. If the service account turns out
  // unusable, its error is dropped here and the files get their turn.
  if (kubeconfig_list.empty() && InClusterPossible(env, options.in_cluster)) {
    Result<RestConfig> in_cluster = InClusterConfig(env, options.in_cluster);
    if (in_cluster.ok()) return in_cluster;
  }

  const std::string home_file = HomeKubeConfigFile(env);
  std::vector<std::string> files = kubeconfig_list.empty() ? std::vector<std::string>{home_file}
                                                           : splitPathList(kubeconfig_list);
  // Asks whether HOME exists at all, so an empty HOME does not trigger the lookup. A failed lookup
  // ends the choice, even when KUBECONFIG names files.
  if (!env.Lookup("HOME").has_value()) {
    Result<std::string> user_home =
        options.current_user_home ? options.current_user_home() : platform::CurrentUserHomeDir();
    if (!user_home.ok()) return user_home.error().Wrap("could not get current user");
    std::string file =
        platform::FilePathText(platform::FilePath(*user_home) / ".kube" / "config");
    // Goes last, so its definitions lose to those of the files before it, and is not listed twice.
    if (std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(std::move(file));
  }

  // Comes before loading, and a failure stops here with no file read.
  if (Result<void> migrated = MigrateOldKubeConfig(home_file, env); !migrated.ok())
    return migrated.error();
  Result<KubeConfig> merged = loadAndMerge(files);
  if (!merged.ok()) return merged.error();

  bool empty = false;
  Result<RestConfig> config = restConfigFromKubeConfig(*merged, "", empty);
  // Just an empty result falls back; an invalid one keeps its own error. Unlike the attempt at the
  // top, this one returns the service account's error if it fails.
  if (!config.ok() && empty && InClusterPossible(env, options.in_cluster)) {
    return InClusterConfig(env, options.in_cluster);
  }
  return config;
}

}  // namespace

std::string EmptyConfigMessage() {
  return "no configuration has been provided, try setting KUBERNETES_MASTER environment variable";
}

Result<RestConfig> RestConfigFromKubeConfig(const KubeConfig& config, const std::string& context) {
  bool empty = false;
  return restConfigFromKubeConfig(config, context, empty);
}

Result<RestConfig> GetKubeConfigForContext(const std::string& kubeconfig_path,
                                           const std::string& context, const Env& env) {
  return GetKubeConfigForContext(kubeconfig_path, context, env, ClientConfigOptions{});
}

Result<RestConfig> GetKubeConfigForContext(const std::string& kubeconfig_path,
                                           const std::string& context, const Env& env,
                                           const ClientConfigOptions& options) {
  Result<RestConfig> config = kubeconfig_path.empty() ? fromDefaultLocations(env, options)
                                                      : fromExplicitFile(kubeconfig_path, context);
  if (!config.ok()) return config;
  // Applies to the kubeconfig and service account routes alike. Callers of
  // RestConfigFromKubeConfig bypass this step and see the value as built.
  if (config->qps == 0) config->qps = -1;
  return config;
}

}  // namespace regsecret::kube
