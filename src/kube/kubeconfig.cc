/*
 * Turns kubeconfig YAML into the KubeConfig model and back. Reading goes from bytes to a node
 * tree, then down through a reader function for each section, which passes along a Where that
 * names its place for errors; the first problem ends the read. Keys the model has no field for are
 * skipped, so a configuration that is read and then written loses them. To combine several files,
 * resolve the relative paths of each before merging, because a merged entry no longer tells which
 * folder it came from. Writing goes through a YAML emitter and gives the text back as a
 * SecretString.
 */
#include "kube/kubeconfig.h"

#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>

#include "base/base64.h"
#include "kube/local_file.h"
#include "kube/yaml_document.h"
#include "platform/file_path.h"

namespace regsecret::kube {
namespace {

constexpr std::string_view kExecExtensionName = "client.authentication.k8s.io/exec";

// Where a node is in the document, as "users[3].user.token". Spelled out
// only for an error: a large kubeconfig has millions of places.
class Where {
 public:
  // A Where copies nothing: it points at its parent and at the key's text, so both must outlive
  // it. Here each one is a local of the function reading the node, or a temporary in the call, and
  // stays alive while the functions below it run.
  explicit Where(std::string_view key) : key_(key) {}
  Where(const Where& parent, std::string_view key) : parent_(&parent), key_(key) {}
  Where(const Where& parent, size_t index) : parent_(&parent), index_(index), is_index_(true) {}

  // Takes the parent's text first, then adds its own part. For users[3].user.token the first Where
  // gives users, the index adds [3] without a dot, and the two keys add .user and .token. No dot
  // is added to an empty text, so a path does not begin with one.
  std::string str() const {
    std::string out = parent_ != nullptr ? parent_->str() : std::string();
    if (is_index_) return out + "[" + std::to_string(index_) + "]";
    if (!out.empty()) out += '.';
    return out.append(key_);
  }

 private:
  const Where* parent_ = nullptr;
  std::string_view key_;
  size_t index_ = 0;
  bool is_index_ = false;
};

// Reads parsed YAML nodes into the model. Every function returns the first
// problem as an Error naming where in the document it is.
class Reader {
 public:
  // Names the place and the type wanted, but not the value found, which could be a password or a
  // key.
  static Error typeError(const Where& where, std::string_view expected) {
    return Error("cannot read '" + where.str() + "': expected " + std::string(expected));
  }

  // A null becomes an empty string, so a key with nothing after it reads like a missing one.
  // Numbers need no quotes: the scalar's text is taken as spelled, and 0123 stays "0123".
  static Result<std::string> str(const YamlNode& node, const Where& where) {
    if (node.IsNull()) return std::string();
    if (!node.IsScalar()) return typeError(where, "a string");
    return std::string(node.Scalar());
  }

  // Takes the wider YAML 1.1 words, so yes and On are true. Only the listed spellings match: tRUE
  // is refused, and so is a quoted "true", which is a string. Null reads as false.
  static Result<bool> boolean(const YamlNode& node, const Where& where) {
    if (node.IsNull()) return false;
    if (node.IsScalar() && node.Plain()) {
      static const std::set<std::string_view> kTrue = {"true", "True", "TRUE", "yes", "Yes", "YES",
                                                       "on",   "On",   "ON",   "y",   "Y"};
      static const std::set<std::string_view> kFalse = {"false", "False", "FALSE", "no", "No", "NO",
                                                        "off",   "Off",   "OFF",   "n",  "N"};
      if (kTrue.count(node.Scalar())) return true;
      if (kFalse.count(node.Scalar())) return false;
    }
    return typeError(where, "a boolean");
  }

  static Result<std::vector<std::string>> strings(const YamlNode& node, const Where& where) {
    std::vector<std::string> out;
    if (node.IsNull()) return out;
    if (!node.IsSequence()) return typeError(where, "a list");
    out.reserve(node.size());
    for (const YamlNode& item : node) {
      // out.size() is also the index of the current item, as each one is pushed before the next is
      // read: a bad third item is reported at [2].
      Result<std::string> text = str(item, Where(where, out.size()));
      if (!text.ok()) return text.error();
      out.push_back(std::move(*text));
    }
    return out;
  }

  // Calls visit(key, value) for each entry of a mapping; a null node is empty.
  template <typename Visit>
  static Result<void> entries(const YamlNode& node, const Where& where, Visit visit) {
    if (node.IsNull()) return {};
    if (!node.IsMap()) return typeError(where, "a mapping");
    // A mapping is walked as a flat run of nodes: key, value, key, value. The body steps the
    // iterator once to reach the value and the loop steps it again to reach the next key, so the
    // key is taken before the step.
    for (auto it = node.begin(); it != node.end(); ++it) {
      const YamlNode key = *it;
      const YamlNode value = *++it;
      if (!key.IsScalar()) return typeError(where, "string keys");
      Result<void> r = visit(key.Scalar(), value);
      if (!r.ok()) return r;
    }
    return {};
  }

  // The value of `key` in a mapping, or nothing.
  static std::optional<YamlNode> find(const YamlNode& node, std::string_view key) {
    // Unlike in entries, a node of another kind is no error here; it just has no such key. If a
    // key is repeated, the first one wins.
    if (!node.IsMap()) return std::nullopt;
    for (auto it = node.begin(); it != node.end(); ++it) {
      const YamlNode k = *it;
      const YamlNode value = *++it;
      if (k.IsScalar() && k.Scalar() == key) return value;
    }
    return std::nullopt;
  }
};

// Plain scalars become JSON numbers, booleans or null where they read as
// such; quoted ones stay strings.
nlohmann::json toJson(const YamlNode& node) {
  if (node.IsMap()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = node.begin(); it != node.end(); ++it) {
      const YamlNode key = *it;
      const YamlNode value = *++it;
      out[std::string(key.Scalar())] = toJson(value);
    }
    return out;
  }
  if (node.IsSequence()) {
    nlohmann::json out = nlohmann::json::array();
    for (const YamlNode& item : node) out.push_back(toJson(item));
    return out;
  }
  if (node.IsNull()) return nullptr;
  const std::string text(node.Scalar());
  // Past this line the scalar is plain: 12 can become a number, while "12" in quotes has been
  // returned as a string. Fewer words count as booleans than in Reader::boolean; yes and on stay
  // strings.
  if (!node.Plain()) return text;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  char* end = nullptr;
  long long integer = std::strtoll(text.c_str(), &end, 10);
  // A conversion counts only if it read something and stopped at the end of the text. strtoll
  // takes 12; at 1.5 it stops at the dot and strtod takes over; 12ab stops both and stays a
  // string.
  if (end != text.c_str() && *end == '\0') return integer;
  double number = std::strtod(text.c_str(), &end);
  if (end != text.c_str() && *end == '\0') return number;
  return text;
}

// A null is read as empty text and then decoded. The result is raw bytes, which emitCluster and
// emitUser encode again on writing.
Result<std::string> base64Field(const YamlNode& node, const Where& where) {
  Result<std::string> text = Reader::str(node, where);
  if (!text.ok()) return text.error();
  return Base64Decode(*text);
}

// Finds the list entry with the exec name and returns its content as JSON text. An entry lacking
// name or extension is passed over, and the first full match wins. Without a match the result is
// an empty string, which emitCluster takes as nothing to write.
Result<std::string> execExtension(const YamlNode& node, const Where& where) {
  if (node.IsNull()) return std::string();
  if (!node.IsSequence()) return Reader::typeError(where, "a list");
  size_t i = 0;
  for (const YamlNode& item : node) {
    if (!item.IsMap()) return Reader::typeError(Where(where, i), "a mapping");
    ++i;
    const std::optional<YamlNode> name = Reader::find(item, "name");
    const std::optional<YamlNode> extension = Reader::find(item, "extension");
    if (name && name->IsScalar() && name->Scalar() == kExecExtensionName && extension) {
      // The -1 keeps the JSON on one line. The replace handler puts U+FFFD in place of bytes that
      // are not UTF-8, where the default one would throw.
      return toJson(*extension).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }
  return std::string();
}

// The two chains pick at most one target for a key, so the text fields share one path through
// Reader::str and the flags another through Reader::boolean. A new field of either kind needs a
// line here and one in emitCluster. A key that matches nothing falls through to success.
Result<KubeCluster> readCluster(const YamlNode& node, const Where& where) {
  KubeCluster c;
  Result<void> r =
      Reader::entries(node, where, [&](std::string_view key, const YamlNode& v) -> Result<void> {
        const Where at(where, key);
        std::string* text = key == "server"                  ? &c.server
                            : key == "certificate-authority" ? &c.certificate_authority
                            : key == "tls-server-name"       ? &c.tls_server_name
                            : key == "proxy-url"             ? &c.proxy_url
                                                             : nullptr;
        bool* flag = key == "insecure-skip-tls-verify" ? &c.insecure_skip_tls_verify
                     : key == "disable-compression"    ? &c.disable_compression
                                                       : nullptr;
        if (text != nullptr) {
          Result<std::string> s = Reader::str(v, at);
          if (!s.ok()) return s.error();
          *text = std::move(*s);
        } else if (flag != nullptr) {
          Result<bool> b = Reader::boolean(v, at);
          if (!b.ok()) return b.error();
          *flag = *b;
        } else if (key == "certificate-authority-data") {
          Result<std::string> data = base64Field(v, at);
          if (!data.ok()) return data.error();
          c.certificate_authority_data = std::move(*data);
        } else if (key == "extensions") {
          Result<std::string> ext = execExtension(v, at);
          if (!ext.ok()) return ext.error();
          c.exec_extension = std::move(*ext);
        }
        return {};
      });
  if (!r.ok()) return r.error();
  return c;
}

Result<ExecConfig> readExec(const YamlNode& node, const Where& where) {
  ExecConfig e;
  Result<void> r =
      Reader::entries(node, where, [&](std::string_view key, const YamlNode& v) -> Result<void> {
        const Where at(where, key);
        std::string* text = key == "command"           ? &e.command
                            : key == "apiVersion"      ? &e.api_version
                            : key == "installHint"     ? &e.install_hint
                            : key == "interactiveMode" ? &e.interactive_mode
                                                       : nullptr;
        if (text != nullptr) {
          Result<std::string> s = Reader::str(v, at);
          if (!s.ok()) return s.error();
          *text = std::move(*s);
        } else if (key == "provideClusterInfo") {
          Result<bool> b = Reader::boolean(v, at);
          if (!b.ok()) return b.error();
          e.provide_cluster_info = *b;
        } else if (key == "args") {
          Result<std::vector<std::string>> args = Reader::strings(v, at);
          if (!args.ok()) return args.error();
          e.args = std::move(*args);
        } else if (key == "env") {
          if (v.IsNull()) return {};
          if (!v.IsSequence()) return Reader::typeError(at, "a list");
          size_t i = 0;
          for (const YamlNode& env_item : v) {
            const Where item_at(at, i++);
            std::pair<std::string, std::string> var;
            Result<void> item = Reader::entries(
                env_item, item_at, [&](std::string_view k, const YamlNode& x) -> Result<void> {
                  // Other keys are passed over before their value is read, so one that holds a
                  // list or a mapping is no error.
                  if (k != "name" && k != "value") return {};
                  Result<std::string> text = Reader::str(x, Where(item_at, k));
                  if (!text.ok()) return text.error();
                  (k == "name" ? var.first : var.second) = std::move(*text);
                  return {};
                });
            if (!item.ok()) return item;
            // The variables are kept as a list in document order, so a name given twice stays
            // twice.
            e.env.push_back(std::move(var));
          }
        }
        return {};
      });
  if (!r.ok()) return r.error();
  // Older credential API versions default to asking only when a terminal is there.
  if (e.interactive_mode.empty() && (e.api_version == "client.authentication.k8s.io/v1beta1" ||
                                     e.api_version == "client.authentication.k8s.io/v1alpha1")) {
    // This waits until the whole mapping is read, because apiVersion may come after the other
    // keys. With v1beta1 and no mode the result is IfAvailable; with v1 the mode stays empty.
    e.interactive_mode = "IfAvailable";
  }
  return e;
}

Result<KubeAuthProvider> readAuthProvider(const YamlNode& node, const Where& where) {
  KubeAuthProvider p;
  Result<void> r =
      Reader::entries(node, where, [&](std::string_view key, const YamlNode& v) -> Result<void> {
        if (key == "name") {
          Result<std::string> s = Reader::str(v, Where(where, "name"));
          if (!s.ok()) return s.error();
          p.name = std::move(*s);
        } else if (key == "config") {
          const Where config(where, "config");
          return Reader::entries(v, config,
                                 [&](std::string_view k, const YamlNode& x) -> Result<void> {
                                   Result<std::string> s = Reader::str(x, Where(config, k));
                                   if (!s.ok()) return s.error();
                                   // The keys are not checked against a list but kept under their
                                   // own names, and every value is wrapped, as tokens may be among
                                   // them.
                                   p.config[std::string(k)] = SecretString(std::move(*s));
                                   return {};
                                 });
        }
        return {};
      });
  if (!r.ok()) return r.error();
  return p;
}

// The simple string keys are settled by two pointers, one for fields held as plain strings and one
// for those held as SecretString. client-key is plain because it names a file, while
// client-key-data carries the key itself and is wrapped.
Result<KubeAuthInfo> readUser(const YamlNode& node, const Where& where) {
  KubeAuthInfo u;
  Result<void> r =
      Reader::entries(node, where, [&](std::string_view key, const YamlNode& v) -> Result<void> {
        const Where at(where, key);
        std::string* plain = nullptr;
        SecretString* secret = nullptr;
        if (key == "client-certificate")
          plain = &u.client_certificate;
        else if (key == "client-key")
          plain = &u.client_key;
        else if (key == "tokenFile")
          plain = &u.token_file;
        else if (key == "username")
          plain = &u.username;
        else if (key == "as")
          plain = &u.impersonate;
        else if (key == "as-uid")
          plain = &u.impersonate_uid;
        else if (key == "token")
          secret = &u.token;
        else if (key == "password")
          secret = &u.password;
        if (plain != nullptr || secret != nullptr) {
          Result<std::string> s = Reader::str(v, at);
          if (!s.ok()) return s.error();
          if (plain != nullptr)
            *plain = std::move(*s);
          else
            *secret = SecretString(std::move(*s));
        } else if (key == "client-certificate-data") {
          Result<std::string> s = base64Field(v, at);
          if (!s.ok()) return s.error();
          u.client_certificate_data = std::move(*s);
        } else if (key == "client-key-data") {
          Result<std::string> s = base64Field(v, at);
          if (!s.ok()) return s.error();
          u.client_key_data = SecretString(std::move(*s));
        } else if (key == "as-groups") {
          Result<std::vector<std::string>> groups = Reader::strings(v, at);
          if (!groups.ok()) return groups.error();
          u.impersonate_groups = std::move(*groups);
        } else if (key == "as-user-extra") {
          return Reader::entries(v, at, [&](std::string_view k, const YamlNode& x) -> Result<void> {
            Result<std::vector<std::string>> values = Reader::strings(x, Where(at, k));
            if (!values.ok()) return values.error();
            u.impersonate_user_extra[std::string(k)] = std::move(*values);
            return {};
          });
        } else if (key == "exec" && !v.IsNull()) {
          // A null exec is turned away by the condition above. readExec would make an empty
          // ExecConfig of it, and emitUser would then write an exec section for a user without
          // one.
          Result<ExecConfig> e = readExec(v, at);
          if (!e.ok()) return e.error();
          u.exec = std::move(*e);
        } else if (key == "auth-provider" && !v.IsNull()) {
          Result<KubeAuthProvider> p = readAuthProvider(v, at);
          if (!p.ok()) return p.error();
          u.auth_provider = std::move(*p);
        }
        return {};
      });
  if (!r.ok()) return r.error();
  return u;
}

// The cluster and user are kept as names only. Whether such entries exist is not checked here;
// after a merge they may come from another file.
Result<KubeContext> readContext(const YamlNode& node, const Where& where) {
  KubeContext c;
  Result<void> r =
      Reader::entries(node, where, [&](std::string_view key, const YamlNode& v) -> Result<void> {
        std::string* field = key == "cluster"     ? &c.cluster
                             : key == "user"      ? &c.user
                             : key == "namespace" ? &c.namespace_name
                                                  : nullptr;
        if (field == nullptr) return {};
        Result<std::string> s = Reader::str(v, Where(where, key));
        if (!s.ok()) return s.error();
        *field = std::move(*s);
        return {};
      });
  if (!r.ok()) return r.error();
  return c;
}

// Reads a list of {name, <item_key>: ...} into a map; a name used twice is an error.
template <typename T, typename ReadItem>
Result<void> readNamedList(const YamlNode& node, std::string_view list, std::string_view item_key,
                           std::map<std::string, T>& out, ReadItem read_item) {
  if (node.IsNull()) return {};
  const Where at_list(list);
  if (!node.IsSequence()) return Reader::typeError(at_list, "a list");
  size_t i = 0;
  for (const YamlNode& entry : node) {
    const Where where(at_list, i++);
    std::string name;
    // Starts with default content because an entry may lack the item key and is still added. An
    // entry without a name goes in under the empty name, so a second such entry is reported as a
    // duplicate.
    T item{};
    Result<void> r =
        Reader::entries(entry, where, [&](std::string_view key, const YamlNode& v) -> Result<void> {
          if (key == "name") {
            Result<std::string> s = Reader::str(v, Where(where, "name"));
            if (!s.ok()) return s.error();
            name = std::move(*s);
          } else if (key == item_key) {
            Result<T> parsed = read_item(v, Where(where, item_key));
            if (!parsed.ok()) return parsed.error();
            item = std::move(*parsed);
          }
          return {};
        });
    if (!r.ok()) return r;
    // Checked by hand because emplace would keep the first entry and drop the second silently. The
    // same name in two files is no error; MergeKubeConfig settles that.
    if (out.count(name) != 0)
      return Error("duplicate name \"" + name + "\" in list '" + std::string(list) + "'");
    out.emplace(std::move(name), std::move(item));
  }
  return {};
}

// Top-level keys such as apiVersion, kind and preferences are passed over unchecked;
// SerializeKubeConfig writes fixed values for them.
Result<KubeConfig> readConfig(const YamlNode& root) {
  KubeConfig config;
  if (root.IsNull()) return config;
  if (!root.IsMap()) return Error("cannot read kubeconfig: expected a mapping at the top level");
  Result<void> r = Reader::entries(
      root, Where(""), [&](std::string_view key, const YamlNode& v) -> Result<void> {
        if (key == "clusters")
          return readNamedList(v, key, "cluster", config.clusters, readCluster);
        if (key == "users") return readNamedList(v, key, "user", config.users, readUser);
        if (key == "contexts")
          return readNamedList(v, key, "context", config.contexts, readContext);
        if (key == "current-context") {
          Result<std::string> s = Reader::str(v, Where(key));
          if (!s.ok()) return s.error();
          config.current_context = std::move(*s);
        }
        return {};
      });
  if (!r.ok()) return r.error();
  return config;
}

// Joins by text alone, without looking at the disk or following links: with the folder
// /etc/kube/conf, ../ca.crt becomes /etc/kube/ca.crt. An empty path stays empty, since joining it
// would turn an unset field into the folder itself.
void resolve(std::string& path, const std::filesystem::path& folder) {
  if (path.empty()) return;
  std::filesystem::path p = platform::FilePath(path);
  if (p.is_absolute()) return;
  path = platform::FilePathText((folder / p).lexically_normal());
}

// Tells a path from a bare command name. A slash counts on every platform; preferred_separator
// adds the backslash on Windows, where it is a wide character and needs the cast.
bool hasPathSeparator(const std::string& command) {
  return command.find('/') != std::string::npos ||
         command.find(static_cast<char>(std::filesystem::path::preferred_separator)) !=
             std::string::npos;
}

// Emits a key with a string value, skipping empty values.
void emitString(YAML::Emitter& out, const char* key, const std::string& value) {
  if (value.empty()) return;
  out << YAML::Key << key << YAML::Value << YAML::DoubleQuoted << value;
}

// Strings are quoted so that they read back as strings, not numbers or booleans.
void emitJson(YAML::Emitter& out, const nlohmann::json& value) {
  if (value.is_object()) {
    out << YAML::BeginMap;
    for (const auto& [key, item] : value.items()) {
      out << YAML::Key << YAML::DoubleQuoted << key << YAML::Value;
      emitJson(out, item);
    }
    out << YAML::EndMap;
  } else if (value.is_array()) {
    out << YAML::BeginSeq;
    for (const nlohmann::json& item : value) emitJson(out, item);
    out << YAML::EndSeq;
  } else if (value.is_string()) {
    out << YAML::DoubleQuoted << value.get<std::string>();
  } else if (value.is_null() || value.is_discarded()) {
    // A discarded value is what parse gives for text that is not JSON. It is caught before the
    // last branch because dump has no valid JSON for it.
    out << YAML::Null;
  } else {
    // Numbers and booleans go out without quotes, so that toJson can read them back as values and
    // not as strings.
    out << value.dump();
  }
}

void emitCluster(YAML::Emitter& out, const KubeCluster& c) {
  out << YAML::BeginMap;
  emitString(out, "certificate-authority", c.certificate_authority);
  if (!c.certificate_authority_data.empty()) {
    emitString(out, "certificate-authority-data", Base64Encode(c.certificate_authority_data));
  }
  if (c.disable_compression) out << YAML::Key << "disable-compression" << YAML::Value << true;
  if (!c.exec_extension.empty()) {
    // Reading kept only the content of the exec entry, so the list and the entry's name are
    // rebuilt around it.
    out << YAML::Key << "extensions" << YAML::Value << YAML::BeginSeq << YAML::BeginMap;
    out << YAML::Key << "extension" << YAML::Value;
    // The false turns exceptions off: text that is not JSON gives a discarded value, which
    // emitJson writes as null.
    emitJson(out, nlohmann::json::parse(c.exec_extension, nullptr, false));
    out << YAML::Key << "name" << YAML::Value << std::string(kExecExtensionName);
    out << YAML::EndMap << YAML::EndSeq;
  }
  if (c.insecure_skip_tls_verify)
    out << YAML::Key << "insecure-skip-tls-verify" << YAML::Value << true;
  emitString(out, "proxy-url", c.proxy_url);
  emitString(out, "server", c.server);
  emitString(out, "tls-server-name", c.tls_server_name);
  out << YAML::EndMap;
}

void emitExec(YAML::Emitter& out, const ExecConfig& e) {
  out << YAML::BeginMap;
  emitString(out, "apiVersion", e.api_version);
  if (!e.args.empty()) {
    out << YAML::Key << "args" << YAML::Value << YAML::BeginSeq;
    // An argument is written even when empty, since dropping it would shift those after it. The
    // env entries below likewise keep an empty name or value, which emitString would leave out.
    for (const std::string& a : e.args) out << YAML::DoubleQuoted << a;
    out << YAML::EndSeq;
  }
  emitString(out, "command", e.command);
  if (!e.env.empty()) {
    out << YAML::Key << "env" << YAML::Value << YAML::BeginSeq;
    for (const auto& [name, value] : e.env) {
      out << YAML::BeginMap << YAML::Key << "name" << YAML::Value << YAML::DoubleQuoted << name;
      out << YAML::Key << "value" << YAML::Value << YAML::DoubleQuoted << value << YAML::EndMap;
    }
    out << YAML::EndSeq;
  }
  emitString(out, "installHint", e.install_hint);
  emitString(out, "interactiveMode", e.interactive_mode);
  if (e.provide_cluster_info) out << YAML::Key << "provideClusterInfo" << YAML::Value << true;
  out << YAML::EndMap;
}

void emitUser(YAML::Emitter& out, const KubeAuthInfo& u) {
  out << YAML::BeginMap;
  emitString(out, "as", u.impersonate);
  if (!u.impersonate_groups.empty()) {
    out << YAML::Key << "as-groups" << YAML::Value << YAML::BeginSeq;
    for (const std::string& g : u.impersonate_groups) out << YAML::DoubleQuoted << g;
    out << YAML::EndSeq;
  }
  emitString(out, "as-uid", u.impersonate_uid);
  if (!u.impersonate_user_extra.empty()) {
    out << YAML::Key << "as-user-extra" << YAML::Value << YAML::BeginMap;
    for (const auto& [key, values] : u.impersonate_user_extra) {
      out << YAML::Key << YAML::DoubleQuoted << key << YAML::Value << YAML::BeginSeq;
      for (const std::string& v : values) out << YAML::DoubleQuoted << v;
      out << YAML::EndSeq;
    }
    out << YAML::EndMap;
  }
  if (u.auth_provider) {
    out << YAML::Key << "auth-provider" << YAML::Value << YAML::BeginMap;
    out << YAML::Key << "config" << YAML::Value << YAML::BeginMap;
    // Reveal gives the plain text, so from here on the emitter's buffer can hold credentials and
    // the finished text has to be wrapped again, as SerializeKubeConfig does.
    for (const auto& [key, value] : u.auth_provider->config) {
      out << YAML::Key << YAML::DoubleQuoted << key << YAML::Value << YAML::DoubleQuoted
          << value.Reveal();
    }
    out << YAML::EndMap;
    emitString(out, "name", u.auth_provider->name);
    out << YAML::EndMap;
  }
  emitString(out, "client-certificate", u.client_certificate);
  if (!u.client_certificate_data.empty()) {
    emitString(out, "client-certificate-data", Base64Encode(u.client_certificate_data));
  }
  emitString(out, "client-key", u.client_key);
  if (!u.client_key_data.empty())
    emitString(out, "client-key-data", Base64Encode(u.client_key_data.Reveal()));
  if (u.exec) {
    out << YAML::Key << "exec" << YAML::Value;
    emitExec(out, *u.exec);
  }
  emitString(out, "password", u.password.Reveal());
  emitString(out, "token", u.token.Reveal());
  emitString(out, "tokenFile", u.token_file);
  emitString(out, "username", u.username);
  out << YAML::EndMap;
}

void emitContext(YAML::Emitter& out, const KubeContext& c) {
  out << YAML::BeginMap;
  emitString(out, "cluster", c.cluster);
  emitString(out, "namespace", c.namespace_name);
  emitString(out, "user", c.user);
  out << YAML::EndMap;
}

// Writes a section in the shape readNamedList takes. The emit function must write exactly one
// value, the one that belongs to the item key opened just before it. Entries come out sorted by
// name, as the map holds them, so a file's own order is not kept. An empty map still gives the
// key, with an empty sequence.
template <typename T, typename Emit>
void emitNamedList(YAML::Emitter& out, const char* list, const char* item_key,
                   const std::map<std::string, T>& items, Emit emit) {
  out << YAML::Key << list << YAML::Value << YAML::BeginSeq;
  for (const auto& [name, item] : items) {
    out << YAML::BeginMap << YAML::Key << item_key << YAML::Value;
    emit(out, item);
    out << YAML::Key << "name" << YAML::Value << YAML::DoubleQuoted << name << YAML::EndMap;
  }
  out << YAML::EndSeq;
}

}  // namespace

// An empty document is a configuration with nothing in it, not an error. The result holds copies
// of its strings, so neither the bytes nor the tree need to outlive the call. Relative paths stay
// as written.
Result<KubeConfig> ParseKubeConfig(std::string_view bytes) {
  Result<YamlDocument> document = ParseYamlDocument(bytes);
  if (!document.ok()) return document.error();
  if (document->empty()) return KubeConfig{};
  return readConfig(document->root());
}

// Repeats the steps of ParseKubeConfig instead of calling it, because the text can then be freed
// between parsing and building the model.
Result<KubeConfig> ReadKubeConfigFile(const std::string& path) {
  Result<std::string> bytes = ReadLocalFile(path);
  if (!bytes.ok()) return bytes.error();
  Result<YamlDocument> document = ParseYamlDocument(*bytes);
  if (!document.ok()) return document.error();
  // The tree holds its own copy of every scalar: the text can go before the
  // configuration is built, a large kubeconfig's biggest part.
  std::string().swap(*bytes);  // (assigning an empty string would keep the buffer)
  if (document->empty()) return KubeConfig{};
  return readConfig(document->root());
}

// Paths in the file count from the file's folder, not from the working directory. The file's own
// path may be relative, so it is made absolute first: conf/config opened from /work gives the
// folder /work/conf.
Result<KubeConfig> LoadKubeConfigFile(const std::string& path) {
  Result<KubeConfig> config = ReadKubeConfigFile(path);
  if (!config.ok()) return config.error();
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(platform::FilePath(path), ec);
  if (ec) return Error("cannot make '" + path + "' absolute: " + ec.message());
  ResolveRelativePaths(*config, platform::FilePathText(absolute.parent_path()));
  return config;
}

// With an absolute folder a second run changes nothing, since the paths are then absolute and are
// left alone.
void ResolveRelativePaths(KubeConfig& config, const std::string& folder) {
  const std::filesystem::path base = platform::FilePath(folder);
  for (auto& [name, cluster] : config.clusters) resolve(cluster.certificate_authority, base);
  for (auto& [name, user] : config.users) {
    resolve(user.client_certificate, base);
    resolve(user.client_key, base);
    resolve(user.token_file, base);
    // A bare name such as login is left as it is, because joined to the folder it would name a
    // file there; bin/login is resolved.
    if (user.exec && hasPathSeparator(user.exec->command)) resolve(user.exec->command, base);
  }
}

// Entries already in config win: merge moves over only those whose name is new and leaves the rest
// in later, which is dropped on return. So start with the file that takes precedence. Entries are
// taken whole; the fields of two users with one name are not combined.
void MergeKubeConfig(KubeConfig& config, KubeConfig later) {
  config.clusters.merge(later.clusters);
  config.users.merge(later.users);
  config.contexts.merge(later.contexts);
  // The first file that sets a current context decides it, even if the context itself comes from a
  // later one.
  if (config.current_context.empty()) config.current_context = std::move(later.current_context);
}

Result<SecretString> SerializeKubeConfig(const KubeConfig& config) {
  try {
    YAML::Emitter out;
    out << YAML::BeginMap;
    out << YAML::Key << "apiVersion" << YAML::Value << "v1";
    emitNamedList(out, "clusters", "cluster", config.clusters, emitCluster);
    emitNamedList(out, "contexts", "context", config.contexts, emitContext);
    out << YAML::Key << "current-context" << YAML::Value << YAML::DoubleQuoted
        << config.current_context;
    out << YAML::Key << "kind" << YAML::Value << "Config";
    out << YAML::Key << "preferences" << YAML::Value << YAML::BeginMap << YAML::EndMap;
    emitNamedList(out, "users", "user", config.users, emitUser);
    out << YAML::EndMap;
    // The emitter records a misuse, such as an unbalanced group, in its state, so one check at the
    // end covers the calls above. Exceptions from yaml-cpp leave through the catch below instead.
    if (!out.good()) return Error(out.GetLastError());
    return SecretString(std::string(out.c_str(), out.size()) + "\n");
  } catch (const YAML::Exception& e) {
    return Error(std::string("yaml: ") + e.msg);
  }
}

}  // namespace regsecret::kube
