#include "kube/home_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace regsecret::kube {
namespace {

namespace fs = std::filesystem;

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
    for (auto& entry : fs::recursive_directory_iterator(root_)) {
      std::error_code ec;
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_);
  }
  // Makes a folder (optionally with .kube/config) and returns its path.
  std::string Folder(const std::string& name, bool with_config = false) {
    fs::create_directories(root_ / name);
    if (with_config) {
      fs::create_directories(root_ / name / ".kube");
      std::ofstream(root_ / name / ".kube" / "config") << "current-context: " << name << "\n";
    }
    return (root_ / name).string();
  }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }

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
             {"HOMEPATH", "/drive"}};
  EXPECT_EQ(drive_home, HomeDir(env));
  env.Unset("HOMEPATH");  // only one of the pair: not used
  EXPECT_EQ(profile, HomeDir(env));
  EXPECT_EQ(profile + "/.kube/config", HomeKubeConfigFile(env));
}

TEST_F(HomeDirTest, ElseTheFirstWritableThenExistingThenSetFolder) {
  const std::string readonly = Folder("readonly");
  fs::permissions(readonly, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string writable = Folder("writable");
  const std::string missing = Path("missing");
  struct Case {
    std::string name;
    MapEnv env;
    std::string want;
  };
  const Case cases[] = {
      {"writable wins over earlier read-only",
       MapEnv{{"HOME", readonly}, {"USERPROFILE", writable}}, writable},
      {"USERPROFILE before HOMEDRIVE+HOMEPATH",
       MapEnv{{"HOMEDRIVE", root_.string()}, {"HOMEPATH", "/writable"}, {"USERPROFILE", readonly}},
       writable},
      {"existing when none is writable", MapEnv{{"HOME", missing}, {"USERPROFILE", readonly}},
       readonly},
      {"first set when none exists", MapEnv{{"HOME", missing}, {"USERPROFILE", Path("other")}},
       missing},
      {"empty counts as unset", MapEnv{{"HOME", ""}, {"USERPROFILE", missing}}, missing},
      {"nothing", MapEnv{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, HomeDir(c.env));
  }
}

TEST_F(HomeDirTest, MigratesTheOldKubeconfigOnlyWhenTheNewOneIsMissing) {
  const std::string old_home = Folder("old", true);
  Folder("new/.kube");
  const std::string target = Path("new/.kube/config");
  MapEnv env{{"HOME", old_home}};
  ASSERT_TRUE(MigrateOldKubeConfig(target, env).ok());
  std::ifstream copied(target);
  std::string line;
  std::getline(copied, line);
  EXPECT_EQ("current-context: old", line);
  EXPECT_FALSE(fs::exists(target + ".migrating"));

  // An existing kubeconfig is never replaced.
  std::ofstream(old_home + "/.kube/config") << "current-context: changed\n";
  ASSERT_TRUE(MigrateOldKubeConfig(target, env).ok());
  std::ifstream kept(target);
  std::getline(kept, line);
  EXPECT_EQ("current-context: old", line);
}

TEST_F(HomeDirTest, MigrationFailuresLeaveNothingBehind) {
  Folder("old/.kube/config");  // a folder where the file should be
  MapEnv env{{"HOME", Path("old")}};
  Result<void> r = MigrateOldKubeConfig(Path("new/config"), env);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("cannot migrate " + Path("old/.kube/config") + " to " + Path("new/config") +
                " because it is a directory",
            r.error().message());

  Folder("old2", true);
  env.Set("HOME", Path("old2"));
  r = MigrateOldKubeConfig(Path("absent-folder/config"), env);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(Path("absent-folder")));

  // Nothing to migrate: no error.
  env.Set("HOME", Path("nowhere"));
  EXPECT_TRUE(MigrateOldKubeConfig(Path("new/config"), env).ok());
}

}  // namespace
}  // namespace regsecret::kube
