/*
 * Finds out which resources a Kubernetes API server serves for a group version and keeps the
 * answers per server. A lookup goes from the lists in memory to those remembered from a file, then
 * to the two group documents, and last to the document of the single group version.
 * ServerDiscovery does its public lookups under one mutex and loads the file before it consults or
 * stores remembered lists. DiscoveryCache hands out one ServerDiscovery per identity, and
 * DiscoveryIdentity derives that identity from the connection settings.
 */
#include "kube/discovery.h"

#include <openssl/evp.h>

#include "base/text.h"
#include "kube/api_errors.h"
#include "kube/json.h"
#include "kube/read_ahead.h"

namespace regsecret::kube {
namespace {

// Both aggregated versions are offered ahead of plain JSON, so a server that knows neither can
// still answer; isAggregated then tells which form came back.
constexpr char kAggregatedAccept[] =
    "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,"
    "application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,"
    "application/json";

// Whether the answer is in the aggregated form: decided by the Content-Type
// (application/json with g, v and as parameters in any order), not the body.
bool isAggregated(const HttpResponse& response) {
  auto it = response.headers.find("content-type");
  if (it == response.headers.end()) return false;
  std::string_view value = it->second;
  size_t semicolon = value.find(';');
  if (text::ToLowerAscii(text::TrimAsciiSpace(value.substr(0, semicolon))) != "application/json")
    return false;
  std::map<std::string, std::string> params;
  while (semicolon != std::string_view::npos) {
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    std::string_view param = value.substr(0, semicolon);
    size_t equals = param.find('=');
    // The next semicolon has already been found, so skipping a parameter without an equals sign
    // still moves the loop forward.
    if (equals == std::string_view::npos) continue;
    std::string param_value = text::TrimAsciiSpace(param.substr(equals + 1));
    if (param_value.size() >= 2 && param_value.front() == '"' && param_value.back() == '"') {
      param_value = param_value.substr(1, param_value.size() - 2);
    }
    params[text::ToLowerAscii(text::TrimAsciiSpace(param.substr(0, equals)))] = param_value;
  }
  return params["g"] == "apidiscovery.k8s.io" &&
         (params["v"] == "v2" || params["v"] == "v2beta1") &&
         params["as"] == "APIGroupDiscoveryList";
}

// get and SendAhead both build their requests here, so one started ahead is the same as the one
// made later. The timeout goes to the server in the query and to the transport in the request;
// path must not carry a query of its own.
HttpRequest discoveryRequest(const std::string& path, const char* accept) {
  HttpRequest request;
  request.method = "GET";
  request.path = path + "?timeout=" + std::to_string(kDiscoveryTimeoutSeconds) + "s";
  request.headers.emplace_back("Accept", accept);
  request.timeout_seconds = kDiscoveryTimeoutSeconds;
  return request;
}

Result<HttpResponse> get(Transport& transport, const std::string& path, const char* accept) {
  return transport.Do(discoveryRequest(path, accept));
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Walks the elements of an array member; absent or not a list reads as empty.
template <typename F>
void forEach(const Json& object, const char* key, F&& f) {
  const Json* list = member(object, key);
  if (list == nullptr || !list->is_array()) return;
  for (const Json& element : *list) f(element);
}

struct GroupsDocument {
  bool aggregated = false;
  size_t groups = 0;
  std::map<GroupVersion, APIResourceList> resources;  // aggregated only
  std::set<GroupVersion> stale;
};

// Reads an APIGroupDiscoveryList ("" names the core group).
void readAggregated(const Json& body, GroupsDocument& out) {
  forEach(body, "items", [&](const Json& group) {
    ++out.groups;
    std::string name;
    if (const Json* metadata = member(group, "metadata")) name = StringMember(*metadata, "name");
    forEach(group, "versions", [&](const Json& version) {
      GroupVersion gv{name, StringMember(version, "version")};
      if (StringMember(version, "freshness") == "Stale") {
        // A stale version gets no entry in resources, so ResourcesFor reads its own document
        // instead of using the listed content.
        out.stale.insert(gv);
        return;
      }
      // The entry is made before its resources are walked, so a version that lists none is known
      // as empty and not taken as missing.
      APIResourceList& resources = out.resources[gv];
      forEach(version, "resources", [&](const Json& resource) {
        const Json* kind = member(resource, "responseKind");
        if (kind == nullptr || !kind->is_object()) return;  // not usable without its kind
        resources.push_back({StringMember(resource, "resource"),
                             StringMember(resource, "scope") == "Namespaced",
                             StringMember(*kind, "kind")});
      });
    });
  });
}

// Reads GET /api or /apis into `out`. A 404 on /api means no core group.
Result<void> readGroupsDocument(Transport& transport, const std::string& path,
                                GroupsDocument& out) {
  Result<HttpResponse> response = get(transport, path, kAggregatedAccept);
  if (!response.ok()) return response.error();
  // The document stays marked as not aggregated, so readGroups will then not use the aggregated
  // lists of /apis either.
  if (response->status == 404 && path == "/api") return {};
  if (response->status < 200 || response->status > 299)
    return DiscoveryErrorFromResponse(*response);
  Result<Json> body = ParseJson(response->body);
  if (!body.ok()) return body.error();
  out.aggregated = isAggregated(*response);
  if (out.aggregated) {
    readAggregated(*body, out);
  } else if (path == "/api") {
    if (const Json* versions = member(*body, "versions");
        versions != nullptr && versions->is_array()) {
      out.groups += versions->empty() ? 0 : 1;
    }
  } else {
    forEach(*body, "groups", [&](const Json&) { ++out.groups; });
  }
  return {};
}

APIResourceList readResourceList(const Json& body) {
  APIResourceList resources;
  forEach(body, "resources", [&](const Json& resource) {
    const Json* namespaced = member(resource, "namespaced");
    resources.push_back(
        {StringMember(resource, "name"),
         namespaced != nullptr && namespaced->is_boolean() && namespaced->get<bool>(),
         StringMember(resource, "kind")});
  });
  return resources;
}

// An empty group with v1 gives /api/v1, and apps with v1 gives /apis/apps/v1.
std::string groupVersionPath(const GroupVersion& gv) {
  return gv.Group.empty() ? "/api/" + gv.Version : "/apis/" + gv.Group + "/" + gv.Version;
}

}  // namespace

Result<void> ServerDiscovery::readGroups(Transport& transport) {
  GroupsDocument core, named;
  if (auto r = readGroupsDocument(transport, "/api", core); !r.ok()) {
    return r.error().Wrap("failed to get server groups");
  }
  if (auto r = readGroupsDocument(transport, "/apis", named); !r.ok()) {
    return r.error().Wrap("failed to get server groups");
  }
  if (core.groups + named.groups == 0) return Error("received an empty API groups list");
  // Set only after both documents were read and hold at least one group, so a failed attempt is
  // repeated by the next lookup that needs them.
  groups_read_ = true;
  // The resources are taken from the aggregated form only when both
  // documents came in it; otherwise each group version is read on its own.
  aggregated_ = core.aggregated && named.aggregated;
  if (aggregated_) {
    for (GroupsDocument* document : {&core, &named}) {
      for (auto& [gv, resources] : document->resources) {
        resources_.emplace(gv, std::make_shared<const APIResourceList>(std::move(resources)));
      }
      stale_.insert(document->stale.begin(), document->stale.end());
    }
  }
  return {};
}

// Has three outcomes: a list, which is also kept in memory, a null pointer for a 404, which is not
// kept, and an error wrapped with the group version. Callers must check both the result and the
// pointer.
Result<std::shared_ptr<const APIResourceList>> ServerDiscovery::readGroupVersion(
    Transport& transport, const GroupVersion& gv) {
  auto fail = [&](const Error& cause) {
    return cause.Wrap(
        "failed to get API group resources: unable to retrieve the complete list of server APIs: " +
        gv.String());
  };
  Result<HttpResponse> response = get(transport, groupVersionPath(gv), "application/json");
  if (!response.ok()) return fail(response.error());
  if (response->status == 404) return std::shared_ptr<const APIResourceList>();
  if (response->status < 200 || response->status > 299)
    return fail(DiscoveryErrorFromResponse(*response));
  Result<Json> body = ParseJson(response->body);
  if (!body.ok()) return fail(body.error());
  auto resources = std::make_shared<const APIResourceList>(readResourceList(*body));
  resources_.emplace(gv, resources);
  return resources;
}

void ServerDiscovery::loadFile() {
  if (file_loaded_) return;
  file_loaded_ = true;
  if (file_) remembered_ = file_->Load(std::chrono::system_clock::now());
}

// Writes the whole remembered map, and only when the list for gv is new or changed. loadFile must
// have run first, or entries from the file would be missing from what is stored. A null list, the
// result of a 404, is ignored.
void ServerDiscovery::saveFile(const GroupVersion& gv,
                               const std::shared_ptr<const APIResourceList>& resources) {
  if (!file_ || !resources) return;
  auto it = remembered_.find(gv);
  if (it != remembered_.end() && it->second == *resources) return;  // nothing new
  remembered_[gv] = *resources;
  file_->Store(remembered_, std::chrono::system_clock::now());
}

// Answers without a request. A null pointer means not known, rather than not served. A list from
// the file is returned without being put in resources_, so ResourcesFor still confirms a named
// group with the server.
std::shared_ptr<const APIResourceList> ServerDiscovery::KnownResources(const GroupVersion& gv) {
  std::lock_guard<std::mutex> lock(mu_);
  loadFile();
  if (auto it = resources_.find(gv); it != resources_.end()) return it->second;
  if (auto it = remembered_.find(gv); it != remembered_.end()) {
    return std::make_shared<const APIResourceList>(it->second);
  }
  return nullptr;
}

void ServerDiscovery::SendAhead(const std::shared_ptr<Transport>& transport,
                                const GroupVersion& gv) {
  std::lock_guard<std::mutex> lock(mu_);
  loadFile();
  if (resources_.contains(gv)) return;
  ReadAhead& ahead = ProcessReadAhead();
  if (remembered_.contains(gv)) {
    if (!gv.Group.empty()) {
      ahead.Start(transport, discoveryRequest(groupVersionPath(gv), "application/json"));
    }
    return;
  }
  if (!groups_read_) {
    ahead.Start(transport, discoveryRequest("/api", kAggregatedAccept));
    ahead.Start(transport, discoveryRequest("/apis", kAggregatedAccept));
  }
  // Aggregated documents already brought the lists, so nothing is started, not even for a stale or
  // missed version, which ResourcesFor reads itself.
  if (!aggregated_) {
    ahead.Start(transport, discoveryRequest(groupVersionPath(gv), "application/json"));
  }
}

// The mutex is held across the requests, so callers asking at the same time wait for the first and
// then find its list in memory.
Result<std::shared_ptr<const APIResourceList>> ServerDiscovery::ResourcesFor(
    Transport& transport, const GroupVersion& gv) {
  std::lock_guard<std::mutex> lock(mu_);
  loadFile();
  if (auto it = resources_.find(gv); it != resources_.end()) {
    saveFile(gv, it->second);  // known from the aggregated documents, say
    return it->second;
  }
  if (auto it = remembered_.find(gv); it != remembered_.end()) {
    // The core group is always served and its kinds do not move: taken as
    // the file holds it. A named group may be gone since: its document
    // confirms it; when it does not, the usual way below decides (and
    // reports) as if the file had said nothing.
    if (gv.Group.empty()) {
      auto resources = std::make_shared<const APIResourceList>(it->second);
      resources_.emplace(gv, resources);
      return resources;
    }
    Result<std::shared_ptr<const APIResourceList>> confirmed = readGroupVersion(transport, gv);
    // Both checks are needed: a 404 is an ok result that holds a null pointer.
    if (confirmed.ok() && *confirmed) {
      saveFile(gv, *confirmed);
      return confirmed;
    }
    // Leaves the file alone; the entry goes from memory so that the remembered list is not used
    // again.
    remembered_.erase(gv);
  }
  if (!groups_read_) {
    if (auto r = readGroups(transport); !r.ok()) return r.error();
  }
  if (auto it = resources_.find(gv); it != resources_.end()) {
    saveFile(gv, it->second);
    return it->second;
  }
  // The aggregated documents list every served group version, so the first
  // miss needs no request. A missing group version is not remembered as
  // absent: later misses ask for it again, so an API installed while the
  // process runs is found.
  if (aggregated_ && !stale_.contains(gv) && missed_.insert(gv).second) {
    return std::shared_ptr<const APIResourceList>();
  }
  Result<std::shared_ptr<const APIResourceList>> read = readGroupVersion(transport, gv);
  if (read.ok()) saveFile(gv, *read);
  return read;
}

std::shared_ptr<ServerDiscovery> DiscoveryCache::ForServer(const std::string& identity) {
  std::lock_guard<std::mutex> lock(mu_);
  // Indexing creates an empty slot for a new identity, which is filled once; later callers with
  // that identity share the same object.
  std::shared_ptr<ServerDiscovery>& server = servers_[identity];
  if (!server) {
    server = files_dir_.empty()
                 ? std::make_shared<ServerDiscovery>()
                 : std::make_shared<ServerDiscovery>(
                       std::make_unique<DiscoveryFile>(files_dir_, identity));
  }
  return server;
}

// Affects only servers first asked for after this call, since existing ones keep the file they
// were created with.
void DiscoveryCache::KeepFilesIn(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mu_);
  files_dir_ = dir;
}

DiscoveryCache& ProcessDiscoveryCache() {
  static DiscoveryCache* cache = new DiscoveryCache();
  return *cache;
}

namespace {

// Feeds length-prefixed fields, so that no two configurations give the
// same byte stream.
class IdentityDigest {
 public:
  IdentityDigest() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
  }
  // The fields ab and c feed 2:ab1:c, while a and bc feed 1:a2:bc, so moving a character between
  // fields changes the digest.
  void Add(std::string_view field) {
    std::string length = std::to_string(field.size()) + ":";
    EVP_DigestUpdate(ctx_.get(), length.data(), length.size());
    EVP_DigestUpdate(ctx_.get(), field.data(), field.size());
  }
  // Ends the digest, so it is called once, after the last Add. The 32 bytes of SHA-256 become 64
  // characters, high half of each byte first: a5 gives a and then 5.
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &size);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
      out += kHex[digest[i] >> 4];
      out += kHex[digest[i] & 15];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

}  // namespace

// Settings that differ in any field here, credentials included, get separate discovery state. The
// order of the fields is part of the result: changing it, or adding a field, gives every
// configuration a new identity.
std::string DiscoveryIdentity(const RestConfig& config) {
  IdentityDigest digest;
  for (std::string_view field :
       {std::string_view(config.host), std::string_view(config.ca_file),
        std::string_view(config.ca_data), std::string_view(config.insecure ? "insecure" : "verify"),
        std::string_view(config.server_name), std::string_view(config.cert_file),
        std::string_view(config.cert_data), std::string_view(config.key_file),
        std::string_view(config.key_data.Reveal()), std::string_view(config.bearer_token.Reveal()),
        std::string_view(config.bearer_token_file), std::string_view(config.username),
        std::string_view(config.password.Reveal()), std::string_view(config.impersonate_user),
        std::string_view(config.impersonate_uid), std::string_view(config.proxy_url)}) {
    digest.Add(field);
  }
  // Each list is preceded by its length; without it the end of one list could be read as the start
  // of the next.
  digest.Add(std::to_string(config.impersonate_groups.size()));
  for (const std::string& group : config.impersonate_groups) digest.Add(group);
  digest.Add(std::to_string(config.impersonate_extra.size()));
  for (const auto& [key, values] : config.impersonate_extra) {
    digest.Add(key);
    digest.Add(std::to_string(values.size()));
    for (const std::string& value : values) digest.Add(value);
  }
  if (config.exec) {
    digest.Add(config.exec->api_version);
    digest.Add(config.exec->command);
    digest.Add(std::to_string(config.exec->args.size()));
    for (const std::string& arg : config.exec->args) digest.Add(arg);
    digest.Add(std::to_string(config.exec->env.size()));
    for (const auto& [name, value] : config.exec->env) {
      digest.Add(name);
      digest.Add(value);
    }
  }
  return digest.Hex();
}

}  // namespace regsecret::kube
