/*
 * Searches for kubectl binaries on the first call and keeps the list in a function-local static,
 * so later changes to the environment are not seen. A forced path ends the search at once.
 * Otherwise the first executable kubectl on PATH is resolved through its symlinks, and the folder
 * it really lives in is scanned for versioned names.
 */
#include "testing/kubectl.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace regsecret::testing {
namespace {

bool isExecutable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::vector<Kubectl> findKubectls() {
  std::vector<Kubectl> out;
  if (const char* forced = std::getenv("REGSECRET_TEST_KUBECTL"); forced && *forced) {
    if (isExecutable(forced)) out.push_back({forced, 0});
    return out;
  }
  const char* path_env = std::getenv("PATH");
  std::string dispatcher;
  std::string paths = path_env ? path_env : "";
  // The bound is <= so that the last entry is handled like the others. The end > start test skips
  // empty entries, which would otherwise give "/kubectl".
  for (size_t start = 0; start <= paths.size();) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    std::string candidate = paths.substr(start, end - start) + "/kubectl";
    if (end > start && isExecutable(candidate)) {
      dispatcher = candidate;
      break;
    }
    start = end + 1;
  }
  if (dispatcher.empty()) return out;
  char resolved[PATH_MAX];
  if (realpath(dispatcher.c_str(), resolved) == nullptr) return out;
  std::string folder = std::filesystem::path(resolved).parent_path().string();
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      const std::string prefix = "kubectl.1.";
      if (name.rfind(prefix, 0) != 0) continue;
      std::string minor = name.substr(prefix.size());
      // At most four digits keep std::stoi in range. "kubectl.1.30" gives minor 30, while
      // "kubectl.1.30.bak" is passed over.
      if (minor.empty() || minor.size() > 4 ||
          !std::all_of(minor.begin(), minor.end(), [](unsigned char c) { return std::isdigit(c); }))
        continue;
      if (isExecutable(folder + "/" + name)) out.push_back({folder + "/" + name, std::stoi(minor)});
    }
    closedir(dir);
  }
  std::sort(out.begin(), out.end(),
            [](const Kubectl& a, const Kubectl& b) { return a.minor < b.minor; });
  // With no versioned file beside it, the resolved binary itself is used, its version unknown.
  if (out.empty()) out.push_back({resolved, 0});
  return out;
}

}  // namespace

const std::vector<Kubectl>& InstalledKubectls() {
  static const std::vector<Kubectl> found = findKubectls();
  return found;
}

void PrintTo(const Kubectl& kubectl, std::ostream* os) { *os << kubectl.path; }

}  // namespace regsecret::testing
