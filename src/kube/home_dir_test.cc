/*
 * Checks the choice of home folder and the kubeconfig migration on real folders under a temporary
 * root, with the environment supplied by a MapEnv so that the user's own variables play no part.
 * Folder() creates what a test needs, while Path() only spells a name, which lets a test refer to
 * a folder that doesn't exist.
 */
#include "kube/home_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/file_path.h"

namespace regsecret::kube {
namespace home_dir_test {
namespace {

namespace fs = std::filesystem;

// The separator is a wide character on Windows, and the cast lets it be joined to the narrow
// strings used for HOMEPATH.
const char kSeparator = static_cast<char>(fs::path::preferred_separator);

class HomeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::path(::testing::TempDir()) /
        ("home-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    // A folder that a test made read-only could block the removal, so owner rights are restored
    // first. Errors are ignored here, as remove_all reports what really can't be deleted.
    for (auto& entry : fs::recursive_directory_iterator(root_)) {
      std::error_code ec;
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_);
  }
  // Makes a folder (optionally with .kube/config) and returns its path.
  std::string Folder(const std::string& name, bool with_config = false) {
    const fs::path folder = Path(name);
    fs::create_directories(folder);
    if (with_config) {
      fs::create_directories(folder / ".kube");
      // The content names its folder, so a test can tell which kubeconfig a copy came from.
      std::ofstream(folder / ".kube" / "config") << "current-context: " << name << "\n";
    }
    return folder.string();
  }
  // `name` with '/' between its parts, as the system spells it.
  std::string Path(const std::string& name) const {
    // Expected messages and results are compared as text, so the separators must be those the code
    // under test produces.
    return (root_ / fs::path(name).make_preferred()).string();
  }

  fs::path root_;
};

TEST_F(HomeDirTest, PrefersAFolderThatHoldsAKubeconfig) {
  const std::string home = Folder("home");
  const std::string profile = Folder("profile", true);
  const std::string drive_home = Folder("drive", true);
  // HOMEDRIVE+HOMEPATH come before USERPROFILE when both hold a kubeconfig.
  MapEnv env{{"HOME", home},
             {"USERPROFILE", profile},
             {"HOMEDRIVE", root_.string()},
             {"HOMEPATH", kSeparator + std::string("drive")}};
  // HOME comes first and is a usable folder, yet it loses because it holds no kubeconfig. The
  // drive pair joins to the root plus "drive".
  EXPECT_EQ(drive_home, HomeDir(env));
  env.Unset("HOMEPATH");  // only one of the pair: not used
  EXPECT_EQ(profile, HomeDir(env));
  EXPECT_EQ((fs::path(profile) / ".kube" / "config").string(), HomeKubeConfigFile(env));
}

TEST_F(HomeDirTest, ElseTheFirstWritableThenExistingThenSetFolder) {
  const std::string readonly = Folder("readonly");
  // This replaces the mode, leaving the owner without the right to write.
  fs::permissions(readonly, fs::perms::owner_read | fs::perms::owner_exec);
#ifdef _WIN32
  // A folder's mode says nothing on Windows: its read-only attribute does.
  SetFileAttributesW(fs::path(readonly).c_str(), FILE_ATTRIBUTE_READONLY);
#endif
  const std::string writable = Folder("writable");
  const std::string missing = Path("missing");
  // Wine keeps no read-only attribute on a folder: there the cases that need
  // one cannot be made, and are left out.
  const bool readonly_holds =
      !platform::FolderIsWritable(platform::FilePath(readonly), fs::status(readonly));
  struct Case {
    std::string name;
    MapEnv env;
    std::string want;
    bool needs_readonly = false;
  };
  // The "existing" case needs no read-only folder: if the mode didn't hold, the folder would be
  // writable and still be the answer, as HOME is missing.
  const Case cases[] = {
      {"writable wins over earlier read-only",
       MapEnv{{"HOME", readonly}, {"USERPROFILE", writable}}, writable, true},
      {"USERPROFILE before HOMEDRIVE+HOMEPATH",
       MapEnv{{"HOMEDRIVE", root_.string()},
              {"HOMEPATH", kSeparator + std::string("writable")},
              {"USERPROFILE", readonly}},
       writable, true},
      {"existing when none is writable", MapEnv{{"HOME", missing}, {"USERPROFILE", readonly}},
       readonly},
      {"first set when none exists", MapEnv{{"HOME", missing}, {"USERPROFILE", Path("other")}},
       missing},
      {"empty counts as unset", MapEnv{{"HOME", ""}, {"USERPROFILE", missing}}, missing},
      {"nothing", MapEnv{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_readonly && !readonly_holds) continue;
    EXPECT_EQ(c.want, HomeDir(c.env));
  }
}

TEST_F(HomeDirTest, MigratesTheOldKubeconfigOnlyWhenTheNewOneIsMissing) {
  const std::string old_home = Folder("old", true);
  // The target's folder has to exist beforehand, because the migration doesn't create it.
  Folder("new/.kube");
  const std::string target = Path("new/.kube/config");
  MapEnv env{{"HOME", old_home}};
  ASSERT_TRUE(MigrateOldKubeConfig(target, env).ok());
  std::ifstream copied(target);
  std::string line;
  std::getline(copied, line);
  EXPECT_EQ("current-context: old", line);
  // The temporary file was renamed, not copied, so nothing remains under its name.
  EXPECT_FALSE(fs::exists(target + ".migrating"));

  // An existing kubeconfig is never replaced.
  std::ofstream(fs::path(old_home) / ".kube" / "config") << "current-context: changed\n";
  ASSERT_TRUE(MigrateOldKubeConfig(target, env).ok());
  std::ifstream kept(target);
  std::getline(kept, line);
  EXPECT_EQ("current-context: old", line);
}

TEST_F(HomeDirTest, MigrationFailuresLeaveNothingBehind) {
  Folder("old/.kube/config");  // a folder where the file should be
  MapEnv env{{"HOME", Path("old")}};
  // The "new" folder doesn't exist either, but the source is checked before anything is written,
  // so the error is about the source.
  Result<void> r = MigrateOldKubeConfig(Path("new/config"), env);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("cannot migrate " + Path("old/.kube/config") + " to " + Path("new/config") +
                " because it is a directory",
            r.error().message());

  Folder("old2", true);
  env.Set("HOME", Path("old2"));
  // The source is valid this time, and opening the temporary file fails for want of its folder.
  r = MigrateOldKubeConfig(Path("absent-folder/config"), env);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(Path("absent-folder")));

  // Nothing to migrate: no error.
  env.Set("HOME", Path("nowhere"));
  // A missing source ends the migration early, so the absent target folder is no error.
  EXPECT_TRUE(MigrateOldKubeConfig(Path("new/config"), env).ok());
}

}  // namespace
}  // namespace home_dir_test
}  // namespace regsecret::kube
