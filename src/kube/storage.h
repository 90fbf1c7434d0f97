// The storage of one service as pod volumes and container mounts: named
// volumes as PersistentVolumeClaims, anonymous volumes and tmpfs as
// emptyDir, bind mounts as hostPath, secrets as Secrets and configs as
// ConfigMaps mounted file by file with subPath. The claims, Secrets and
// ConfigMaps go into the build state, once per object name.
#pragma once

#include <string>

#include "kube/build_state.h"
#include "model/value.h"

namespace zc {

struct PodStorage {
  List volumes;  // the pod's volumes
  List mounts;   // container volumeMounts
};

PodStorage storage_of(BuildState& b, const std::string& service, const Map& svc);

// The claim size of a top-level volume declaration (null or a map): its
// `x-kubernetes.size`, else the --volume-size option, else 1Gi.
std::string claim_size(const BuildState& b, const std::string& volume, const Value& declaration);

}  // namespace zc
