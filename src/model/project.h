// The project of one run: what loading and planning settled, handed down from
// the front end to the command handlers and translation, which only read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/plan.h"
#include "model/value.h"

namespace zc {

struct Project : ContainerPlan {
  // Before planning, containers join the network named "default".
  Project() { default_net = "default"; }

  std::string project_name;
  std::string dirname;  // the project directory, absolute
  Map environ;          // project environment: name to text or null

  // The container record of a planned container name; null when unknown.
  const Map* container(std::string_view name) const;

  // Every service of the plan, in plan order.
  std::vector<std::string> service_names() const;

  // The planned containers of `services`, service after service, each in
  // replica order; a name that is not a service adds none.
  std::vector<std::string> container_names_of(const std::vector<std::string>& services) const;

  // Ends the run with status 1 (after the warning "missing services [a,b]")
  // when a name is not a service.
  void assert_services(const std::vector<std::string>& services) const;

  // The first container of a service, for a container that shares its
  // namespaces; ends the run as assert_services does when there is none (an
  // unknown service, or one scaled to none).
  std::string first_container_of(const std::string& service) const;
};

}  // namespace zc
