// The `kube` command: the planned project as Kubernetes manifests, on
// standard output or in a file. It starts no engine process.
#include <string>

#include "args/argparse.h"
#include "base/folder.h"
#include "base/log.h"
#include "base/output.h"
#include "commands/commands.h"
#include "commands/context.h"
#include "kube/manifest.h"
#include "model/deps.h"

namespace zc {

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

namespace {

struct KubeRequest {
  std::vector<std::string> services;  // with their dependencies; none: every service
  std::optional<std::string> output;  // a file or directory; none: standard output
  KubeOptions options;

  static KubeRequest from_options(const Options& args) {
    return {opt_list(args, "services"),
            opt_str(args, "output"),
            {opt_str(args, "namespace"), opt_str(args, "service_type").value_or("ClusterIP"),
             opt_str(args, "volume_size")}};
  }
};

}  // namespace

HandlerResult compose_kube(const CommandContext& compose, const Options& args) {
  const KubeRequest request = KubeRequest::from_options(args);
  const Project& p = compose.project;
  p.assert_services(request.services);
  KubeProject project{p.project_name,      p.dirname,
                      &p.services,         &p.vols,
                      &p.declared_secrets, &p.declared_configs,
                      &p.environ,          get_excluded(p.services, request.services)};
  Manifest manifest = kube_manifest(project, request.options);
  for (const std::string& w : manifest.warnings) log_warning("{}", w);
  // The manifests may hold Secrets: a file written for them is its owner's alone.
  if (const auto& path = request.output)
    write_file_at(
        *path, [&](const TextSink& put) { write_manifest(manifest, put); }, 0600);
  else
    write_manifest(manifest, [](std::string_view text) { print_out(text); });
  co_return std::nullopt;
}

}  // namespace zc
