/*
 * Composes the project label in one place, so the listing filter and the options given at creation
 * carry the identical text.
 */
#include "model/labels.h"

namespace zc {

std::string project_label(std::string_view project) {
  return "io.zorvan.compose.project=" + std::string(project);
}

std::string project_filter(std::string_view project) { return "label=" + project_label(project); }

std::vector<std::string> created_object_labels(std::string_view project) {
  return {"--label", project_label(project), "--label",
          "com.docker.compose.project=" + std::string(project)};
}

}  // namespace zc
