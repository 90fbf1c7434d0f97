// `ls`: the projects the engine holds containers of, found by their labels
// alone, so that it runs anywhere, without a compose file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "args/options.h"

namespace zc {

struct LsRequest {
  bool all = false;    // projects without a running container too
  bool quiet = false;  // names only
  bool json = false;   // --format json

  static LsRequest from_options(const Options& args);
};

// The Go template of the one listing call: project, working directory,
// compose files and state, tab-separated, the free-form state last.
extern const char* const k_project_listing_format;

struct ListedProject {
  std::string name;
  std::string status;        // "running(2), exited(1)"
  std::string config_files;  // comma-separated, absolute
  bool running = false;      // any container running or paused
};

// The projects of the listing's lines, sorted by name. A compose file that
// the label holds relative to the project's working directory is made
// absolute; the files of every container of a project are listed once each.
// Lines without the project field are skipped.
std::vector<ListedProject> parse_project_listing(std::string_view text);

// The table (NAME, STATUS, CONFIG FILES), the names one a line, or a JSON
// array of {"Name", "Status", "ConfigFiles"} objects, ending with a line break.
std::string project_listing_text(const std::vector<ListedProject>& projects,
                                 const LsRequest& request);

}  // namespace zc
