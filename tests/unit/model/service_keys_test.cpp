/*
 * Checks the lookup of service keys that have no effect, and the warnings made for them across a
 * whole services map.
 */
#include "model/service_keys.h"

#include <gtest/gtest.h>

#include "model/yaml.h"

namespace zc {
namespace {

// Keys starting with "x-" or "_" are never reported in these rows. Keys inside build and deploy
// are reported with their section in front, as in "build.cache_to", in the order written. A build
// given as text or a null deploy has no inner keys to report.
TEST(UnhonouredKeys, NamesEveryKeyNothingReads) {
  const struct {
    const char* yaml;
    std::vector<std::string> keys;
  } cases[] = {
      {"{image: x, ports: ['80'], healthcheck: {test: true}, volumes_from: [db], ipc: host}", {}},
      {"{image: x, x-note: 1, _deps: [], x-zorvan.rootfs: /r}", {}},
      {"{image: x, cpuset: '0-1', oom_score_adj: 5, scale: 2}", {"cpuset", "oom_score_adj"}},
      {"{build: {context: ., cache_to: [x], dockerfile_inline: y, isolation: z}}",
       {"build.cache_to", "build.isolation"}},
      {"{deploy: {replicas: 2, resources: {}, placement: {}, restart_policy: {}}}",
       {"deploy.placement", "deploy.restart_policy"}},
      {"{build: ./ctx, deploy: null}", {}},
  };
  for (const auto& c : cases) {
    Value service = read_yaml(c.yaml, "t.yaml");
    EXPECT_EQ(c.keys, unhonoured_keys(service.as_map())) << c.yaml;
  }
}

// "gpus" is warned about for web and again for job, so a key is not silenced after its first
// service. The whole output is compared, which also proves that db gets no line.
TEST(WarnUnhonouredKeys, OneWarningPerServiceAndKey) {
  Value services = read_yaml(
      "{web: {image: x, gpus: all}, db: {image: y}, job: {uts: host, gpus: all}}", "t.yaml");
  ::testing::internal::CaptureStderr();
  warn_unhonoured_keys(services.as_map());
  EXPECT_EQ(
      "WARNING:zorvan-compose:WARNING: service [web]: key [gpus] is not supported and is ignored\n"
      "WARNING:zorvan-compose:WARNING: service [job]: key [uts] is not supported and is ignored\n"
      "WARNING:zorvan-compose:WARNING: service [job]: key [gpus] is not supported and is ignored\n",
      ::testing::internal::GetCapturedStderr());
}

}  // namespace
}  // namespace zc
