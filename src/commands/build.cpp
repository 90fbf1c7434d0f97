#include "base/errors.h"
#include "commands/commands.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_pull_parse(ArgParser& p) {
  p.add({.names = {"--force-local"},
         .action = ArgAction::StoreTrue,
         .help = "Also pull unprefixed images for services which have a build section"});
  p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .help = "services to pull"});
}

void compose_push_parse(ArgParser& p) {
  p.add({.names = {"--ignore-push-failures"},
         .action = ArgAction::StoreTrue,
         .help = "Push what it can and ignores images with push failures. (not implemented)"});
  p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .help = "services to push"});
}

void compose_build_up_parse(ArgParser& p) {
  p.add({.names = {"--pull"}, .action = ArgAction::StoreTrue, .help = "attempt to pull a newer version of the image"});
  p.add({.names = {"--pull-always"},
         .action = ArgAction::StoreTrue,
         .help = "attempt to pull a newer version of the image, Raise an error even if the image is present "
                 "locally."});
  p.add({.names = {"--build-arg"},
         .action = ArgAction::Append,
         .default_value = List{},
         .metavar = "key=val",
         .help = "Set build-time variables for services."});
  p.add({.names = {"--no-cache"}, .action = ArgAction::StoreTrue, .help = "Do not use cache when building the image."});
}

void compose_build_parse(ArgParser& p) {
  p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .metavar = "services", .help = "affected services"});
}

// ---------------------------------------------------------------- handlers

HandlerResult compose_build(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'build' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_pull(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'pull' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_push(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'push' is not implemented yet");
  co_return std::nullopt;
}

}  // namespace zc
