// The `kube` command: the planned project as Kubernetes manifests, on
// standard output or in a file. It starts no engine process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "args/argparse.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/output.h"
#include "commands/commands.h"
#include "commands/context.h"
#include "kube/manifest.h"
#include "model/deps.h"

namespace zc {

namespace {

std::string directory_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void write_failed(const std::string& path, int err) {
  throw RuntimeError("cannot write " + path + ": " + std::strerror(err));
}

// The whole text goes to a temporary file beside `path`, which then replaces
// it, so a failure never leaves half a manifest behind. The manifest may hold
// Secrets, so the file is readable by its owner only.
void write_file_atomically(const std::string& path, const Manifest& manifest) {
  std::string tmp = directory_of(path) + "/.zorvan-compose-kube-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) write_failed(path, errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    write_failed(path, err);
  };
  write_manifest(manifest, [&](std::string_view text) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno);
      done += static_cast<size_t>(n);
    }
  });
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    write_failed(path, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    write_failed(path, err);
  }
}

}  // namespace

void compose_kube_parse(ArgParser& p) {
  p.add({.names = {"-o", "--output"},
         .metavar = "PATH",
         .help = "Write the manifests to PATH instead of standard output."});
  p.add({.names = {"--namespace"},
         .metavar = "NS",
         .help = "Put every object into the namespace NS."});
  p.add({.names = {"--service-type"},
         .default_value = "ClusterIP",
         .choices = {"ClusterIP", "NodePort", "LoadBalancer"},
         .help = "The type of the <service>-published Services, which offer the published "
                 "ports (default: ClusterIP)."});
  p.add({.names = {"--volume-size"},
         .metavar = "SIZE",
         .help = "Storage request of a volume's claim when the volume has no x-kubernetes.size "
                 "(default: 1Gi)."});
  p.add({.names = {"services"},
         .nargs = Nargs::ZeroOrMore,
         .metavar = "SERVICE",
         .help = "Write only these services and their dependencies."});
}

HandlerResult compose_kube(CommandContext& compose, Options& args) {
  compose.assert_services(opt_list(args, "services"));
  KubeProject project{
      compose.project_name,      compose.dirname,
      &compose.services,         &compose.vols,
      &compose.declared_secrets, &compose.declared_configs,
      &compose.environ,          get_excluded(compose.services, opt_list(args, "services"))};
  KubeOptions options{opt_str(args, "namespace"),
                      opt_str(args, "service_type").value_or("ClusterIP"),
                      opt_str(args, "volume_size")};
  Manifest manifest = kube_manifest(project, options);
  for (const std::string& w : manifest.warnings) log_warning("{}", w);
  if (auto path = opt_str(args, "output"))
    write_file_atomically(*path, manifest);
  else
    write_manifest(manifest, [](std::string_view text) { print_out(text); });
  co_return std::nullopt;
}

}  // namespace zc
