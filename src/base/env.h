#ifndef REGSECRET_BASE_ENV_H_
#define REGSECRET_BASE_ENV_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace regsecret {

// A read-only view of environment variables. The program passes the process
// environment (platform::ProcessEnv); tests pass a MapEnv so they never touch
// the real one.
class Env {
 public:
  virtual ~Env() = default;
  // The variable's value, or nothing when it is unset.
  virtual std::optional<std::string> Lookup(std::string_view name) const = 0;
  // The value, with unset read as empty.
  std::string Get(std::string_view name) const { return Lookup(name).value_or(""); }
};

class MapEnv : public Env {
 public:
  MapEnv() = default;
  MapEnv(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}
  std::optional<std::string> Lookup(std::string_view name) const override;
  void Set(const std::string& name, std::string value) { vars_[name] = std::move(value); }
  void Unset(const std::string& name) { vars_.erase(name); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace regsecret

#endif  // REGSECRET_BASE_ENV_H_
