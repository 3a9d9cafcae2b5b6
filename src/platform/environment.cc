/*
 * Adapts EnvironmentValue to the Env interface through one shared, stateless object.
 */
#include "platform/environment.h"

namespace regsecret::platform {
namespace {

class ProcessEnvironment : public Env {
 public:
  std::optional<std::string> Lookup(std::string_view name) const override {
    return EnvironmentValue(name);
  }
};

}  // namespace

const Env& ProcessEnv() {
  // Never deleted, so static destructors can still use it.
  static const Env* instance = new ProcessEnvironment();
  return *instance;
}

}  // namespace regsecret::platform
