// The planned project as Kubernetes objects: ConfigMaps, Secrets,
// PersistentVolumeClaims, Deployments and Jobs, and Services, each kind in
// name order, with the labels that tie them to the project. Pure: reads the
// files that secrets, configs and env_file name, starts no process.
//
// Every compose key without a counterpart yields one warning naming service
// and key. A service that cannot be expressed (no image and no build, names
// that collide once made DNS labels) is a ValueError naming it, so that
// nothing is written. The contents of secrets appear in Secret objects only:
// never in ConfigMaps, annotations, environment values or warnings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/value.h"

namespace zc {

struct KubeOptions {
  std::optional<std::string> name_space;  // metadata.namespace of every object
  std::string service_type = "ClusterIP";
  std::optional<std::string> volume_size;  // claims without their own size
};

// What planning settled, as the command hands it over.
struct KubeProject {
  std::string project_name;
  std::string dirname;            // relative secret, config and env files are under it
  const Map* services = nullptr;  // resolved services, model order
  const Map* vols = nullptr;      // top-level volumes
  const Map* secrets = nullptr;   // top-level secrets
  const Map* configs = nullptr;   // top-level configs
  const Map* environ = nullptr;   // project environment, for `environment` configs
  NameSet excluded;               // services the selection leaves out
};

// Each object is written as YAML as soon as it is complete (keys sorted;
// texts that YAML would read as another type quoted), so that a large
// project holds text rather than object trees.
struct Manifest {
  std::vector<std::string> documents;  // in output order
  std::vector<std::string> warnings;
  // "<kind>-<name>.yaml" in lower case for each document, in the same order:
  // the files of a directory for `kubectl apply -k`.
  std::vector<std::string> file_names;
};

Manifest kube_manifest(const KubeProject& project, const KubeOptions& options);

// The documents as one YAML stream, separated by "---", handed over in
// pieces of whole documents. Nothing for no documents.
void write_manifest(const Manifest& manifest, const std::function<void(std::string_view)>& sink);

// The kustomization.yaml that lists the files of the documents in their order.
std::string kustomization(const Manifest& manifest);

}  // namespace zc
