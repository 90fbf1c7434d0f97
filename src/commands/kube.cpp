// The `kube` command: the planned project as Kubernetes manifests, on
// standard output, in a file, or as a directory of one file per object for
// `kubectl apply -k`. It starts no engine process.
#include <sys/stat.h>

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
         .help = "Write the manifests to PATH instead of standard output. A PATH that ends "
                 "in / or is a directory gets one file per object and a kustomization.yaml "
                 "listing them (kubectl apply -k PATH)."});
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

bool names_a_directory(const std::string& path) {
  struct stat st;
  return path.ends_with('/') || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// One file per object, named by kind and object name (DNS labels, so never a
// path of their own), then the list of them that `kubectl apply -k` reads.
// The list comes last: a directory whose writing failed half-way has no
// kustomization.yaml naming objects that are not there.
void write_directory(const Manifest& manifest, const std::string& path) {
  Folder folder = Folder::made(path);
  for (size_t i = 0; i < manifest.documents.size(); ++i)
    write_file(folder, manifest.file_names[i], manifest.documents[i], 0600);
  write_file(folder, "kustomization.yaml", kustomization(manifest), 0600);
}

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
  if (const auto& path = request.output; path && names_a_directory(*path))
    write_directory(manifest, *path);
  else if (path)
    write_file_at(
        *path, [&](const TextSink& put) { write_manifest(manifest, put); }, 0600);
  else
    write_manifest(manifest, [](std::string_view text) { print_out(text); });
  co_return std::nullopt;
}

}  // namespace zc
