#include "base/env.h"

#include "platform/environment.h"

namespace regsecret {
namespace {

class ProcessEnvironment : public Env {
 public:
  std::optional<std::string> Lookup(std::string_view name) const override {
    return platform::EnvironmentValue(name);
  }
};

}  // namespace

const Env& ProcessEnv() {
  static const Env* instance = new ProcessEnvironment();
  return *instance;
}

std::optional<std::string> MapEnv::Lookup(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace regsecret
