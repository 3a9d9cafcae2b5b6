// What a run keeps of discovery for the next ones, end to end: a later run
// must tell and do exactly what a first run would when the cluster changed
// meanwhile (the export API gone or installed, the server gone), when the
// kept file is damaged, and it keeps nothing secret.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/text.h"
#include "kube/client_config.h"
#include "testing/net_proxy.h"
#include "testing/registry_fixture.h"
#include "testing/result_assertions.h"
#include "testing/scratch_dir.h"

namespace regsecret {
namespace discovery_cache_e2e_test {
namespace {

using testing::PayloadJson;
using testing::ProcessResult;
using testing::RegistrySecretJson;
using testing::RunOptions;

const std::string kNotAvailable = "Error: secret plugin can not be used as '" +
                                  testing::kExportApiVersion +
                                  "' API is not available in the cluster\n";
const std::vector<std::string> kList = {"registry", "list", "-n", "team-a"};
const std::vector<std::string> kAdd = {"registry", "add",      "reg",       "-n",
                                       "team-a",   "--server", "r.example", "--username",
                                       "u",        "--password", "p"};

class DiscoveryCacheE2ETest : public testing::RegistryE2ETest {
 protected:
  // Runs with the test's kept cache (and, when given, another kubeconfig).
  ProcessResult RunKept(const std::vector<std::string>& args, const std::string& kubeconfig = "") {
    RunOptions options;
    options.cache_dir = cache_;
    options.kubeconfig = kubeconfig;
    return Run(args, options);
  }

  std::vector<std::string> KeptFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
      files.push_back(entry.path().string());
    }
    return files;
  }

  std::string folder() const { return cache_ + "/registry-secret/discovery"; }

  // Each test's own: what one test keeps is not another's first run.
  testing::ScratchDir kept_{"kept-cache"};
  const std::string cache_ = kept_.path();
};

TEST_F(DiscoveryCacheE2ETest, TheExportApiGoneSinceStopsEveryCommandAsOnAFirstRun) {
  SKIP_UNLESS_OWN_CLUSTER("change what the cluster serves");
  ASSERT_EQ(0, RunKept(kList).exit_code);
  const nlohmann::json before = StoredObjects();
  ASSERT_OK(Cluster().SetExportServing(testing::ExportServing::kAbsent));
  for (const auto& args : {kList, kAdd}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ProcessResult r = RunKept(args);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(kNotAvailable, r.err);
  }
  ASSERT_OK(Cluster().SetExportServing(testing::ExportServing::kServed));
  EXPECT_EQ(before, StoredObjects());
}

TEST_F(DiscoveryCacheE2ETest, AnExportApiInstalledAfterARunFoundItMissingIsSeen) {
  SKIP_UNLESS_OWN_CLUSTER("change what the cluster serves");
  ASSERT_OK(Cluster().SetExportServing(testing::ExportServing::kAbsent));
  EXPECT_EQ(kNotAvailable, RunKept(kList).err);
  ASSERT_OK(Cluster().SetExportServing(testing::ExportServing::kServed));
  ProcessResult r = RunKept(kList);
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("  NAME  REGISTRY  EXPORTED  AGE  \n", r.out);
}

TEST_F(DiscoveryCacheE2ETest, AServerGoneSinceIsReportedAsOnAFirstRun) {
  SKIP_UNLESS_ON_LOOPBACK();
  // The server is reached through a proxy, which then goes: the same
  // address, nothing listening.
  Result<std::unique_ptr<testing::NetProxy>> proxy = testing::NetProxy::Start(Cluster().url(), {});
  ASSERT_OK(proxy);
  const std::string kubeconfig = Cluster().dir() + "/proxied.kubeconfig";
  ASSERT_OK((*proxy)->WriteKubeconfig(Cluster().kubeconfig(), kubeconfig));
  ASSERT_EQ(0, RunKept(kList, kubeconfig).exit_code);
  proxy->reset();
  for (const auto& args : {kList, kAdd}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunOptions first_run;
    first_run.kubeconfig = kubeconfig;  // and a cache of its own, empty
    ProcessResult expected = Run(args, first_run);
    ProcessResult r = RunKept(args, kubeconfig);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_THAT(r.err, ::testing::HasSubstr("connect"));
    EXPECT_EQ(expected.out, r.out);
    // libcurl tells how long it tried.
    const std::regex took("after [0-9]+ ms");
    EXPECT_EQ(std::regex_replace(expected.err, took, "after N ms"),
              std::regex_replace(r.err, took, "after N ms"));
  }
}

TEST_F(DiscoveryCacheE2ETest, ADamagedFileIsReadAgainAndWrittenAnew) {
  Preload(RegistrySecretJson("team-a", "reg", PayloadJson("r.example", "u", "p")));
  ASSERT_EQ(0, RunKept(kList).exit_code);
  const std::vector<std::string> files = KeptFiles();
  ASSERT_EQ(1u, files.size());
  for (const std::string& damage : {std::string("{\"format\":1,\"written\":"), std::string("\x01\x02")}) {
    std::ofstream(files[0], std::ios::binary | std::ios::trunc) << damage;
    ProcessResult r = RunKept(kList);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_THAT(r.out, ::testing::HasSubstr("reg "));
    EXPECT_TRUE(nlohmann::json::parse(testing::ReadFileText(files[0]), nullptr, false).is_object());
  }
}

TEST_F(DiscoveryCacheE2ETest, TheFileIsTheUsersOwnAndHoldsNoCredential) {
  ASSERT_EQ(0, RunKept(kList).exit_code);
  const std::vector<std::string> files = KeptFiles();
  ASSERT_EQ(1u, files.size());
  struct stat info {};
  ASSERT_EQ(0, stat(files[0].c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  ASSERT_EQ(0, stat(folder().c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);
  // Named by a digest of server and credentials; what it holds is resources.
  const std::string kept = testing::ReadFileText(files[0]);
  MapEnv env;
  Result<kube::RestConfig> config = kube::GetKubeConfigForContext(Cluster().kubeconfig(), "", env);
  ASSERT_OK(config);
  for (const std::string& secret : {config->bearer_token.Reveal(), config->key_data.Reveal(),
                                    config->cert_data, config->ca_data}) {
    for (const std::string& line : text::Fields(secret)) {
      if (line.size() < 16) continue;  // PEM's armour lines, not the key
      EXPECT_EQ(std::string::npos, kept.find(line));
      EXPECT_EQ(std::string::npos, files[0].find(line));
    }
  }
  const nlohmann::json document = nlohmann::json::parse(kept);
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  EXPECT_EQ(nlohmann::json::array({"format", "groupVersions", "written"}), keys);
}

}  // namespace
}  // namespace discovery_cache_e2e_test
}  // namespace regsecret
