/*
 * Checks how relative paths in a document are moved to another base directory, as is needed when
 * the document lies in a different place from the one its paths will be read from. rebase_path
 * handles one path, is_remote_context tells which build contexts are not paths at all, and
 * rebase_document_paths applies this across services, secrets and configs.
 */
#include "model/path_rebase.h"

#include <gtest/gtest.h>

#include "model/yaml.h"
#include "value_printer.h"

namespace zc {
namespace {

// A relative result keeps a leading ./ or ../ so that a short mount still reads it as a path and
// not as a volume name. The two parts are reduced together: a with ../../x gives ../x, and common
// with .. gives a plain dot. Absolute and tilde paths are returned unchanged.
TEST(RebasePath, JoinsRelativePathsAndKeepsThemReadingAsPaths) {
  const struct {
    const char* dir;
    const char* path;
    const char* want;
  } cases[] = {
      {"common", "./data", "./common/data"},
      {"common", "base.env", "./common/base.env"},
      {"common", "../shared/x", "./shared/x"},
      {"a", "../../x", "../x"},
      {"common", "..", "."},
      {"/srv/app", "./conf/", "/srv/app/conf"},
      {"/srv/app", "/etc/x", "/etc/x"},
      {"/srv/app", "~/x", "~/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, rebase_path(c.dir, c.path)) << c.dir << " " << c.path;
}

// The word https alone is not enough: https-proxy has no scheme separator and stays a local
// directory.
TEST(RemoteContext, UrlsAndRepositoryAddressesAreRemote) {
  const struct {
    const char* context;
    bool remote;
  } cases[] = {
      {"https://github.com/example/app.git#main:docker", true},
      {"http://example.com/ctx.tar.gz", true},
      {"git@github.com:example/app.git", true},
      {"git://example.com/app.git", true},
      {"ssh://git@example.com/app.git", true},
      {"./app", false},
      {"https-proxy", false},
      {"/srv/app", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.remote, is_remote_context(c.context)) << c.context;
}

TEST(RebaseDocumentPaths, EveryRelativePathOfServicesSecretsAndConfigs) {
  Value doc = read_yaml(
      "services:\n"
      "  web:\n"
      "    build: {context: ./app}\n"
      "    env_file: [web.env, {path: ./opt.env, required: false}, /abs.env]\n"
      "    volumes:\n"
      "    - ./html:/usr/share/html:ro\n"
      "    - data:/data\n"
      "    - /cache\n"
      "    - ~/x:/x\n"
      "    - {type: bind, source: ./logs, target: /logs}\n"
      "    - {type: volume, source: ./named, target: /n}\n"
      "    extends: {file: base.yaml, service: b}\n"
      "  remote:\n"
      "    build: {context: 'https://host/repo.git#main:dir'}\n"
      "  bare:\n"
      "    build: {}\n"
      "secrets:\n"
      "  pw: {file: ./pw.txt}\n"
      "  ext: {external: true}\n"
      "configs:\n"
      "  conf: {file: nginx.conf}\n",
      "t.yaml");
  // Differs from the input just where a relative path stood. The long volume entry keeps ./named,
  // because its type makes the source a name, and the empty build gains a context, because leaving
  // it out means the document's own directory.
  Value want = read_yaml(
      "services:\n"
      "  web:\n"
      "    build: {context: /p/sub/app}\n"
      "    env_file: [/p/sub/web.env, {path: /p/sub/opt.env, required: false}, /abs.env]\n"
      "    volumes:\n"
      "    - /p/sub/html:/usr/share/html:ro\n"
      "    - data:/data\n"
      "    - /cache\n"
      "    - ~/x:/x\n"
      "    - {type: bind, source: /p/sub/logs, target: /logs}\n"
      "    - {type: volume, source: ./named, target: /n}\n"
      "    extends: {file: /p/sub/base.yaml, service: b}\n"
      "  remote:\n"
      "    build: {context: 'https://host/repo.git#main:dir'}\n"
      "  bare:\n"
      "    build: {context: /p/sub}\n"
      "secrets:\n"
      "  pw: {file: /p/sub/pw.txt}\n"
      "  ext: {external: true}\n"
      "configs:\n"
      "  conf: {file: /p/sub/nginx.conf}\n",
      "want.yaml");
  rebase_document_paths(doc.as_map(), "/p/sub");
  EXPECT_EQ(want, doc);
}

}  // namespace
}  // namespace zc
