/*
 * Chooses the home folder from environment variables and copies a kubeconfig from its old place.
 * HomeDir makes two passes over the candidates, first for an existing kubeconfig, then for the
 * best usable folder, and HomeKubeConfigFile builds on its result. MigrateOldKubeConfig takes its
 * target from the caller and derives the source from HOME alone.
 */
#include "kube/home_dir.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "kube/local_file.h"
#include "platform/file_path.h"

namespace fs = std::filesystem;

namespace regsecret::kube {
namespace {

// An empty folder gives the relative path .kube/config, which resolves against the working folder.
std::string kubeConfigUnder(const std::string& folder) {
  return platform::FilePathText(platform::FilePath(folder) / ".kube" / "config");
}

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

std::string HomeDir(const Env& env) {
  const std::string home = env.Get("HOME");
  const std::string drive = env.Get("HOMEDRIVE");
  const std::string drive_path = env.Get("HOMEPATH");
  // Half a pair names no folder, so both parts must be set.
  const std::string home_drive_path =
      !drive.empty() && !drive_path.empty() ? drive + drive_path : "";
  const std::string user_profile = env.Get("USERPROFILE");

  std::error_code ec;
  for (const std::string* p : {&home, &home_drive_path, &user_profile}) {
    // With the error code, a path that can't be examined counts as having no kubeconfig instead of
    // throwing.
    if (!p->empty() && fs::exists(platform::FilePath(kubeConfigUnder(*p)), ec)) return *p;
  }
  std::string first_set;
  std::string first_existing;
  // USERPROFILE now comes before the drive pair, unlike in the loop above.
  for (const std::string* p : {&home, &user_profile, &home_drive_path}) {
    if (p->empty()) continue;
    if (first_set.empty()) first_set = *p;
    fs::file_status status = fs::status(platform::FilePath(*p), ec);
    if (ec || !fs::exists(status)) continue;
    if (first_existing.empty()) first_existing = *p;
    if (fs::is_directory(status) && platform::FolderIsWritable(platform::FilePath(*p), status))
      return *p;
  }
  if (!first_existing.empty()) return first_existing;
  return first_set;
}

std::string HomeKubeConfigFile(const Env& env) { return kubeConfigUnder(HomeDir(env)); }

Result<void> MigrateOldKubeConfig(const std::string& home_file, const Env& env) {
  const std::string old_file = kubeConfigUnder(env.Get("HOME"));
  std::error_code ec;
  fs::file_status destination = fs::status(platform::FilePath(home_file), ec);
  if (fs::exists(destination)) return {};
  // A missing parent, or a file in a folder's place, just means that there is no target yet.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    if (ec == std::errc::permission_denied) return {};
    return Error("stat " + home_file + ": " + lowerFirst(ec.message()));
  }
  fs::file_status source = fs::status(platform::FilePath(old_file), ec);
  if (!fs::exists(source)) return {};  // missing or unreadable: nothing to do
  if (fs::is_directory(source)) {
    return Error("cannot migrate " + old_file + " to " + home_file + " because it is a directory");
  }
  Result<std::string> data = ReadLocalFile(old_file);
  if (!data.ok()) return data.error();

  // In the same folder as the target, so the rename stays within one file system.
  const std::string temporary = home_file + ".migrating";
  {
    std::ofstream out(platform::FilePath(temporary), std::ios::binary | std::ios::trunc);
    if (!out) return Error("open " + home_file + ": cannot create the file");
    out.write(data->data(), static_cast<std::streamsize>(data->size()));
    // Buffered data may fail to reach the disk only now, so the stream is checked after closing.
    out.close();
    if (!out) {
      fs::remove(platform::FilePath(temporary), ec);
      return Error("write " + home_file + ": cannot write the file");
    }
  }
  fs::rename(platform::FilePath(temporary), platform::FilePath(home_file), ec);
  if (ec) {
    // A separate code keeps the rename's error for the message.
    std::error_code ignored;
    fs::remove(platform::FilePath(temporary), ignored);
    return Error("rename " + temporary + " " + home_file + ": " + lowerFirst(ec.message()));
  }
  return {};
}

}  // namespace regsecret::kube
