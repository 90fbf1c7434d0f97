/*
 * Answers lookups on the finished plan by container or service name. The plain lookups treat an
 * unknown name as nothing found, while assert_services and first_container_of log what is missing
 * and throw ExitRequest to end the run. None of them changes the plan.
 */
#include "model/project.h"

#include "base/errors.h"
#include "base/log.h"

namespace zc {

// The pointer refers into containers, so it lasts only until that vector is changed or the project
// is destroyed.
const Map* Project::container(std::string_view name) const {
  auto it = container_by_name.find(std::string(name));
  return it == container_by_name.end() ? nullptr : &containers[it->second];
}

std::vector<std::string> Project::service_names() const {
  std::vector<std::string> names;
  names.reserve(container_names_by_service.size());
  for (const auto& [service, ignored] : container_names_by_service)
    names.push_back(text_form(service));
  return names;
}

std::vector<std::string> Project::container_names_of(
    const std::vector<std::string>& services) const {
  std::vector<std::string> names;
  for (const auto& service : services) {
    const Value* of_service = container_names_by_service.find(service);
    if (!of_service || !of_service->is_list()) continue;
    for (const auto& name : of_service->as_list()) names.push_back(text_form(name));
  }
  return names;
}

namespace {

// Never returns, so first_container_of can use its pointer after the check without another test.
[[noreturn]] void end_with_missing(const std::vector<std::string>& missing) {
  std::string joined;
  for (size_t i = 0; i < missing.size(); ++i) joined += (i ? "," : "") + missing[i];
  log_warning("missing services [{}]", joined);
  throw ExitRequest{1};
}

}  // namespace

void Project::assert_services(const std::vector<std::string>& services) const {
  std::vector<std::string> missing;
  // The whole list is checked before ending, so a single warning names every missing service.
  for (const auto& s : services)
    if (!all_services.contains(s)) missing.push_back(s);
  if (!missing.empty()) end_with_missing(missing);
}

std::string Project::first_container_of(const std::string& service) const {
  const Value* names = container_names_by_service.find(service);
  if (!names || !names->is_list() || names->as_list().empty()) end_with_missing({service});
  return text_form(names->as_list().front());
}

}  // namespace zc
