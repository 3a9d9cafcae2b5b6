#ifndef REGSECRET_TESTING_KUBECTL_H_
#define REGSECRET_TESTING_KUBECTL_H_

#include <ostream>
#include <string>
#include <vector>

namespace regsecret::testing {

// One kubectl binary of this machine.
struct Kubectl {
  std::string path;
  int minor = 0;  // 0 when the version is not in the file name
};

// The kubectl binaries to test with, ordered by version, newest last; empty
// when none is installed. The `kubectl` on PATH may be a dispatcher that
// picks a versioned binary per server and sends requests of its own; the
// versioned binaries beside the file it resolves to are plain kubectl and are
// used instead. REGSECRET_TEST_KUBECTL names one binary to use alone.
const std::vector<Kubectl>& InstalledKubectls();

void PrintTo(const Kubectl& kubectl, std::ostream* os);

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_KUBECTL_H_
