#ifndef REGSECRET_TESTING_SCRATCH_DIR_H_
#define REGSECRET_TESTING_SCRATCH_DIR_H_

#include <string>
#include <vector>

namespace regsecret::testing {

// A fresh directory under the test temporary directory, removed with
// everything in it when the object goes. The path is empty when it could
// not be made (the test then fails on its first use).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "scratch");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the directory.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole content of a file (empty when it cannot be read).
std::string ReadFileText(const std::string& path);
// The names of the entries of a directory, sorted.
std::vector<std::string> DirectoryEntries(const std::string& dir);

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_SCRATCH_DIR_H_
