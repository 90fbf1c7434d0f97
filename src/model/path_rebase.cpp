/*
 * Moves relative paths under another directory by rewriting values in place. rebase_document_paths
 * walks the services and top-level file declarations, and rebase_service_paths sends each key to
 * the helper for its shape. Build contexts are joined by rules of their own, while the other paths
 * go through rebase_path. A build or env_file still written as a plain text is passed over, so it
 * has to be normalized first.
 */
#include "model/path_rebase.h"

#include "base/paths.h"

namespace zc {

namespace {

bool is_relative(std::string_view path) {
  return !path.empty() && path[0] != '/' && path[0] != '~';
}

void rebase_text(Value& v, std::string_view dir) {
  if (v.is_str() && is_relative(v.as_str())) v = rebase_path(dir, v.as_str());
}

// The source of a short volume text, when it is a relative directory.
void rebase_short_volume(Value& entry, std::string_view dir) {
  // With dir "sub", "./data:/data:ro" becomes "./sub/data:/data:ro". A text without a colon is a
  // target alone, and a source with no leading dot may be a volume name, so both stay.
  const std::string& text = entry.as_str();
  size_t colon = text.find(':');
  if (colon == std::string::npos || text.empty() || text[0] != '.') return;
  entry = rebase_path(dir, std::string_view(text).substr(0, colon)) + text.substr(colon);
}

// Any other type keeps its source, since the source of a volume is a name and not a path.
void rebase_long_volume(Map& entry, std::string_view dir) {
  const Value* type = entry.find("type");
  if (!type || !type->is_str() || type->as_str() != "bind") return;
  if (Value* source = entry.find("source")) rebase_text(*source, dir);
}

// The context keeps its own form: joined as written (one leading "./" aside),
// without trailing "/", "." when nothing is left.
void rebase_context(Map& build, std::string_view dir) {
  const Value* ctx = build.find("context");
  std::string text = ctx && ctx->is_str() ? ctx->as_str() : std::string();
  if (ctx && !is_empty(*ctx) && !ctx->is_str()) return;  // refused when the build is read
  // Tested before the join, which would turn a URL into a directory name.
  if (is_remote_context(text)) return;
  // With dir "sub", "./web/" is cut to "web/", joined to "sub/web/" and trimmed to "sub/web".
  if (text.rfind("./", 0) == 0) text.erase(0, 2);
  std::string joined = join_path(dir, text);
  size_t end = joined.find_last_not_of('/');
  if (end != std::string::npos)
    joined.resize(end + 1);
  else if (joined.empty())
    joined.push_back('.');
  else
    // Nothing but slashes is the root, not the current directory.
    joined.resize(1);
  build.set("context", std::move(joined));
}

}  // namespace

// Matches case-sensitive prefixes. "github.com/" counts without a scheme, so a local directory of
// that name has to be written "./github.com/".
bool is_remote_context(std::string_view context) {
  for (std::string_view scheme : {"http://", "https://", "git://", "ssh://", "git@", "github.com/"})
    if (context.substr(0, scheme.size()) == scheme) return true;
  return false;
}

std::string rebase_path(std::string_view dir, std::string_view path) {
  if (!is_relative(path)) return std::string(path);
  std::string joined = normalize_path(join_path(dir, path));
  // With dir "sub", "../x" normalizes to "x" and gets "./" in front, while "../../x" gives "../x",
  // which already reads as a path.
  if (joined[0] == '/' || joined == "." || joined.rfind("../", 0) == 0 || joined == "..")
    return joined;
  return "./" + joined;
}

Map& rebase_service_paths(Map& service, std::string_view dir) {
  if (Value* build = service.find("build"); build && build->is_map())
    rebase_context(build->as_map(), dir);
  if (Value* files = service.find("env_file"); files && files->is_list()) {
    for (Value& entry : files->as_list()) {
      if (entry.is_map()) {
        if (Value* path = entry.as_map().find("path")) rebase_text(*path, dir);
      } else {
        rebase_text(entry, dir);
      }
    }
  }
  if (Value* volumes = service.find("volumes"); volumes && volumes->is_list()) {
    for (Value& entry : volumes->as_list()) {
      if (entry.is_str())
        rebase_short_volume(entry, dir);
      else if (entry.is_map())
        rebase_long_volume(entry.as_map(), dir);
    }
  }
  if (Value* ext = service.find("extends"); ext && ext->is_map())
    if (Value* file = ext->as_map().find("file")) rebase_text(*file, dir);
  return service;
}

Map& rebase_document_paths(Map& doc, std::string_view dir) {
  if (Value* services = doc.find("services"); services && services->is_map())
    for (auto& [name, service] : services->as_map())
      if (service.is_map()) rebase_service_paths(service.as_map(), dir);
  for (const char* section : {"secrets", "configs"}) {
    Value* top = doc.find(section);
    if (!top || !top->is_map()) continue;
    for (auto& [name, decl] : top->as_map())
      if (decl.is_map())
        if (Value* file = decl.as_map().find("file")) rebase_text(*file, dir);
  }
  return doc;
}

}  // namespace zc
