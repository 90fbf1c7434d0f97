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
  // The manifests may hold Secrets: a file written for them is its owner's alone.
  if (auto path = opt_str(args, "output"))
    write_file_at(
        *path, [&](const TextSink& put) { write_manifest(manifest, put); }, 0600);
  else
    write_manifest(manifest, [](std::string_view text) { print_out(text); });
  co_return std::nullopt;
}

}  // namespace zc
