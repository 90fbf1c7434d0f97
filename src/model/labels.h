// The labels by which the tool finds the engine objects of a project again:
// containers, networks and volumes it created carry them, and every listing
// of "what belongs to the project" filters on them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zc {

// "io.zorvan.compose.project=<project>".
std::string project_label(std::string_view project);

// The engine's listing filter for the project: "label=" and project_label.
std::string project_filter(std::string_view project);

// The label options of a network or volume the tool creates: the project
// label and its docker-compose twin, each after "--label".
std::vector<std::string> created_object_labels(std::string_view project);

}  // namespace zc
