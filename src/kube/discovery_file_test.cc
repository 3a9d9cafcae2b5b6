/*
 * Tests the round trip of discovery results through a real file in a scratch folder, along with
 * expiry, permissions, damage and pruning. The fixture's file() builds a new DiscoveryFile at each
 * call, so what Load returns can have come through the file alone. The time is fixed per test in
 * now_, which lets expiry be checked to the second without waiting.
 */
#include "kube/discovery_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kube/discovery.h"
#include "testing/scratch_dir.h"

namespace regsecret::kube {
namespace discovery_file_test {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// Covers both key forms, the core group with its empty name and a named group, and both values of
// Namespaced.
const std::map<GroupVersion, APIResourceList> kKnown = {
    {{"", "v1"}, {{"secrets", true, "Secret"}, {"namespaces", false, "Namespace"}}},
    {{"export.example", "v1alpha1"},
     {{"secretexports", true, "SecretExport"}, {"secretexports/status", true, "SecretExport"}}},
};

class DiscoveryFileTest : public ::testing::Test {
 protected:
  // A nested folder that does not exist at first, so Store has to create it.
  std::string dir() const { return scratch_.Path("cache/discovery"); }
  DiscoveryFile file(const std::string& identity = "abc") const { return {dir(), identity}; }

  testing::ScratchDir scratch_{"discovery_file"};
  const Clock::time_point now_ = Clock::now();
};

TEST_F(DiscoveryFileTest, WhatIsStoredIsLoadedUntilItExpires) {
  file().Store(kKnown, now_);
  EXPECT_EQ(kKnown, file().Load(now_));
  EXPECT_EQ(kKnown, file().Load(now_ + DiscoveryFile::kMaxAge));
  EXPECT_TRUE(file().Load(now_ + DiscoveryFile::kMaxAge + seconds(1)).empty());
  EXPECT_TRUE(file().Load(now_ - seconds(1)).empty()) << "written in the future: a wrong clock";
  EXPECT_TRUE(file("other").Load(now_).empty()) << "another server's";
}

TEST_F(DiscoveryFileTest, TheFileAndItsFolderAreTheOwnersOnly) {
  file().Store(kKnown, now_);
  struct stat info {};
  ASSERT_EQ(0, stat(file().path().c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  ASSERT_EQ(0, stat(dir().c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);
  EXPECT_THAT(testing::DirectoryEntries(dir()), ::testing::ElementsAre("abc.json"))
      << "no temporary file is left behind";
}

TEST_F(DiscoveryFileTest, ADamagedFileCountsAsAbsentAndIsWrittenAnew) {
  const std::string cases[] = {
      "",
      "{",
      "[]",
      R"({"format":1,"written":"soon","groupVersions":{}})",
      R"({"format":1,"written":1,"groupVersions":{"v1":[{"name":"secrets"}]}})",
      R"({"format":2,"written":1,"groupVersions":{}})",
      std::string(DiscoveryFile::kMaxBytes + 1, ' '),
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content.substr(0, 60));
    std::filesystem::create_directories(dir());
    std::ofstream(file().path(), std::ios::binary) << content;
    // Loading at second 1 makes the age zero for the cases with "written":1, so expiry cannot be
    // what empties their result.
    EXPECT_TRUE(file().Load(Clock::time_point(seconds(1))).empty());
    file().Store(kKnown, now_);
    EXPECT_EQ(kKnown, file().Load(now_));
  }
}

TEST_F(DiscoveryFileTest, TheFolderKeepsOnlyTheNewestFiles) {
  const size_t extra = 3;
  for (size_t i = 0; i < DiscoveryFile::kMaxFiles + extra; ++i) {
    DiscoveryFile one = file("server-" + std::to_string(1000 + i));
    // A file just stored carries the current time and outranks the back-dated ones, so from the
    // 65th on each Store removes the oldest: server-1000, 1001 and 1002 go during this loop.
    one.Store(kKnown, now_);
    // Distinct times, oldest first, whatever the file system's resolution.
    std::filesystem::last_write_time(
        one.path(), std::filesystem::file_time_type::clock::now() - hours(100) + hours(i));
  }
  file("last").Store(kKnown, now_);
  const std::vector<std::string> left = testing::DirectoryEntries(dir());
  EXPECT_EQ(DiscoveryFile::kMaxFiles, left.size());
  EXPECT_THAT(left, ::testing::Contains("last.json"));
  // Storing "last" pushes out one more, server-1003, hence the <=: four files are gone for an
  // extra of three.
  for (size_t i = 0; i <= extra; ++i) {
    EXPECT_THAT(left, ::testing::Not(::testing::Contains("server-" + std::to_string(1000 + i) + ".json")));
  }
}

TEST_F(DiscoveryFileTest, NoFolderKeepsNothing) {
  DiscoveryFile nowhere("", "abc");
  nowhere.Store(kKnown, now_);
  EXPECT_TRUE(nowhere.Load(now_).empty());
}

}  // namespace
}  // namespace discovery_file_test
}  // namespace regsecret::kube
