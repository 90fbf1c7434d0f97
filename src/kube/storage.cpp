/*
 * Builds the storage side of one service's pod: its volumes and the mounts that refer to them by
 * name. Volumes, tmpfs entries, secrets and configs each have a step that settles a volume source,
 * registers it under a name unique in the pod and adds the mount. Along the way claims, Secrets
 * and ConfigMaps are put into the BuildState that services share, so an object used by several of
 * them is created once. Owner maps there catch two compose names that turn into one Kubernetes
 * name.
 */
#include "kube/storage.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <set>

#include "base/errors.h"
#include "base/files.h"
#include "base/paths.h"
#include "kube/names.h"
#include "kube/quantities.h"
#include "model/file_grants.h"
#include "model/mounts.h"

namespace zc {

namespace {

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters for every three bytes begun, plus a NUL, which the
  // resize cuts off again: 4 bytes need 4 * 2 + 1 = 9, and 8 remain.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool is_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte in this place gives 0 and fails, as does a sequence cut off by the end of
    // the text.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// A key of a Secret or ConfigMap: letters, digits, "-", "_" and ".".
bool is_data_key(std::string_view key) {
  // The key becomes a file name in the mounted volume, where "." and ".." already stand for
  // directories.
  if (key.empty() || key.size() > 253 || key == "." || key == "..") return false;
  for (char c : key)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
      return false;
  return true;
}

// A file mode for defaultMode: an integer (YAML reads 0440 as octal
// already) or an octal text.
int64_t file_mode(const std::string& service, const Value& mode, std::string_view key) {
  int64_t m = -1;
  if (mode.is_int()) {
    m = mode.as_int();
  } else if (mode.is_str()) {
    const std::string& t = mode.as_str();
    // The whole text must be octal: "0440" gives 288, while "44x" stops early and is set to -1,
    // which the range test below refuses.
    auto r = std::from_chars(t.data(), t.data() + t.size(), m, 8);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) m = -1;
  }
  if (m < 0 || m > 0777)
    service_value_error(service,
                        fmt::format("{} mode \"{}\" is not a file mode", key, text_form(mode)));
  return m;
}

// Collects the storage of one service in m_out. build() moves the result out, so a builder is good
// for one call, and it holds references, so the state, the service name and the service map must
// outlive it. Many checks rely on service_value_error not returning: the lines after them use the
// pointer just tested for null.
class StorageBuilder {
 public:
  StorageBuilder(BuildState& b, const std::string& service, const Map& svc)
      : m_b(b), m_service(service), m_svc(svc) {}

  PodStorage build() {
    // The order of these steps fixes the order of the pod's volumes and mounts, and which of two
    // equal names gets a number.
    if (const Value* volumes = set_value(m_svc, "volumes")) {
      if (!volumes->is_list()) service_value_error(m_service, "volumes must be a list");
      for (const Value& entry : volumes->as_list()) add_volume(entry);
    }
    add_tmpfs();
    for (const FileGrant& grant : read_file_grants(m_service, m_svc, "secrets")) add_secret(grant);
    for (const FileGrant& grant : read_file_grants(m_service, m_svc, "configs")) add_config(grant);
    return std::move(m_out);
  }

 private:
  // A pod volume name not used yet in this pod; `reuse_key` lets two mounts
  // of one source share a volume.
  std::string pod_volume(const std::string& reuse_key, std::string_view base, Map source) {
    // On reuse the `source` passed in is dropped and the first one stands, so a key must identify
    // its source fully. An empty key asks for a new volume on every call.
    if (!reuse_key.empty())
      if (auto it = m_reused.find(reuse_key); it != m_reused.end()) return it->second;
    // A base that cannot be a DNS label, for instance one over 63 characters, becomes "volume".
    // The cut to 50 leaves room for the number within those 63, and a "-" left at the cut is
    // removed. Two volumes with the base "anonymous" are named "anonymous" and "anonymous-2".
    std::string stem = to_dns_label(base).value_or("volume");
    if (stem.size() > 50) stem.resize(50);
    while (!stem.empty() && stem.back() == '-') stem.pop_back();
    if (stem.empty()) stem = "volume";
    std::string name = stem;
    for (int n = 2; m_used.contains(name); ++n) name = fmt::format("{}-{}", stem, n);
    m_used.insert(name);
    source.set("name", name);
    m_out.volumes.emplace_back(std::move(source));
    if (!reuse_key.empty()) m_reused.emplace(reuse_key, name);
    return name;
  }

  void mount(const std::string& volume, const std::string& path, bool read_only,
             const std::string& sub_path = {}) {
    Map m{{"name", volume}, {"mountPath", path}};
    // Read-only is set on the mount and not on the volume, so two mounts that share a volume can
    // differ in it.
    if (read_only) m.set("readOnly", true);
    // With subPath the mount shows one entry of the volume instead of all of it; this is how a
    // secret or config appears as a single file.
    if (!sub_path.empty()) m.set("subPath", sub_path);
    m_out.mounts.emplace_back(std::move(m));
  }

  void warn_options(const Map& d, const std::string& target) {
    auto warn = [&](std::string_view what) {
      m_b.warn(
          fmt::format("{}: volume at {}: \"{}\" has no Kubernetes counterpart and is "
                      "left out",
                      service_ref(m_service), target, what));
    };
    if (set_value(d, "consistency")) warn("consistency");
    for (const char* part : {"bind", "volume", "tmpfs"}) {
      const Value* sub = set_value(d, part);
      if (!sub || !sub->is_map()) continue;
      for (const auto& [key, value] : sub->as_map()) {
        const std::string k = text_form(key);
        // tmpfs.size needs no warning because add_volume turns it into a sizeLimit.
        if (is_empty(value) || (std::string_view(part) == "tmpfs" && k == "size")) continue;
        warn(fmt::format("{}.{}", part, k));
      }
    }
  }

  void add_volume(const Value& entry) {
    const Map d = read_mount(m_service, m_b.project.dirname, entry);
    const Value* type = set_value(d, "type");
    const Value* target_v = set_value(d, "target");
    if (!type || !target_v)
      service_value_error(m_service, "volumes entry needs a type and a target");
    const std::string target = target_v->as_str();
    const bool read_only = set_value(d, "read_only") && is_true(*set_value(d, "read_only"));
    const Value* source_v = set_value(d, "source");
    const std::string source = source_v ? text_form(*source_v) : "";
    warn_options(d, target);

    if (type->as_str() == "volume" && !source.empty()) {
      // claim_source runs before pod_volume looks for a volume to reuse, so it must cope with
      // repeated calls for one volume. The "claim:" prefix keeps these keys apart from the "bind:"
      // ones.
      mount(pod_volume("claim:" + source, source, claim_source(source)), target, read_only);
    } else if (type->as_str() == "volume") {
      mount(pod_volume({}, "anonymous", Map{{"emptyDir", Map{}}}), target, read_only);
    } else if (type->as_str() == "tmpfs") {
      Map empty_dir{{"medium", "Memory"}};
      if (const Value* tmpfs = set_value(d, "tmpfs"); tmpfs && tmpfs->is_map())
        if (const Value* size = set_value(tmpfs->as_map(), "size"))
          empty_dir.set("sizeLimit", tmpfs_size(*size));
      mount(pod_volume({}, "tmpfs", Map{{"emptyDir", std::move(empty_dir)}}), target, read_only);
    } else if (type->as_str() == "bind") {
      // read_mount made a given source absolute; none is the project folder.
      const std::string path = normalize_path(join_path(m_b.project.dirname, expand_user(source)));
      m_b.warn(
          fmt::format("{}: bind mount of {} becomes a hostPath volume: it ties the "
                      "pod to one node's files",
                      service_ref(m_service), path));
      // The key is the normalised path, so mounts of one host folder share a volume even if their
      // sources were written differently.
      mount(pod_volume("bind:" + path, "host", Map{{"hostPath", Map{{"path", path}}}}), target,
            read_only);
    } else {
      service_value_error(m_service, fmt::format("volume type \"{}\" has no Kubernetes counterpart",
                                                 type->as_str()));
    }
  }

  std::string tmpfs_size(const Value& size) {
    auto q = size_quantity(size);
    if (!q)
      service_value_error(m_service,
                          fmt::format("tmpfs size \"{}\" is not a size", text_form(size)));
    return *q;
  }

  // The pod volume source of a named volume, creating its claim unless it is external.
  Map claim_source(const std::string& source) {
    const Value* declared = m_b.project.vols ? m_b.project.vols->find(source) : nullptr;
    if (!declared)
      service_value_error(
          m_service, fmt::format("volume \"{}\" is not declared in the top-level volumes", source));
    static const Map k_empty;
    // A volume may be declared with a null value, which then counts as an empty mapping.
    if (!declared->is_null() && !declared->is_map())
      service_value_error(m_service,
                          fmt::format("volume \"{}\" must be declared as a mapping", source));
    const Map& decl = declared->is_map() ? declared->as_map() : k_empty;
    const std::string what = fmt::format("volume \"{}\"", source);
    const Value* name = set_value(decl, "name");
    const Value* external = set_value(decl, "external");
    if (external && is_true(*external)) {
      // The name of an external claim comes from `external.name`, then `name`, then the compose
      // key. The project name is not put in front and no claim object is made.
      std::string existing = name && is_true(*name) ? text_form(*name) : source;
      if (external->is_map())
        if (const Value* n = set_value(external->as_map(), "name")) existing = text_form(*n);
      return Map{{"persistentVolumeClaim", Map{{"claimName", dns_label_of(existing, what)}}}};
    }
    // Volume "db_data" of project "shop" becomes the claim "shop-db-data"; an explicit `name`
    // replaces the whole text, project included.
    const std::string claim = dns_label_of(
        name && is_true(*name) ? text_form(*name) : m_b.project.project_name + "-" + source, what);
    // This must come before the look-up below, or a second volume with the same claim name would
    // silently share the first one's claim.
    check_owner(m_b.claim_owners, claim, source, "volumes");
    // Only the first use of the volume gets in here, so the warnings about its declaration appear
    // once.
    if (!m_b.claims.contains(claim)) {
      for (const char* key : {"driver", "driver_opts", "labels"})
        if (const Value* v = set_value(decl, key); v && is_true(*v))
          m_b.warn(
              fmt::format("volume \"{}\": \"{}\" has no Kubernetes counterpart and is "
                          "left out",
                          source, key));
      // The compose name is passed on where it can be a label value; otherwise the claim name is,
      // which as a DNS label always can.
      Map meta = m_b.metadata(claim, is_label_value(source) ? source : claim);
      m_b.claims.emplace(
          claim,
          Map{{"apiVersion", "v1"},
              {"kind", "PersistentVolumeClaim"},
              {"metadata", std::move(meta)},
              {"spec",
               Map{{"accessModes", List{"ReadWriteOnce"}},
                   {"resources",
                    Map{{"requests", Map{{"storage", claim_size(m_b, source, *declared)}}}}}}}});
    }
    return Map{{"persistentVolumeClaim", Map{{"claimName", claim}}}};
  }

  void add_tmpfs() {
    const Value* tmpfs = set_value(m_svc, "tmpfs");
    if (!tmpfs) return;
    List items = tmpfs->is_list() ? tmpfs->as_list() : List{*tmpfs};
    for (const Value& item : items) {
      const std::string text = text_form(item);
      // "/run:size=64m,mode=1777" gives the path "/run", a sizeLimit of "64Mi" and a warning for
      // "mode=1777". Without a colon the whole text is the path.
      size_t colon = text.find(':');
      const std::string path = text.substr(0, colon);
      Map empty_dir{{"medium", "Memory"}};
      if (colon != std::string::npos) {
        std::string_view opts = std::string_view(text).substr(colon + 1);
        while (!opts.empty()) {
          size_t comma = opts.find(',');
          std::string_view opt = opts.substr(0, comma);
          if (opt.starts_with("size="))
            empty_dir.set("sizeLimit", tmpfs_size(Value(opt.substr(5))));
          else if (!opt.empty())
            m_b.warn(
                fmt::format("{}: tmpfs option \"{}\" has no Kubernetes counterpart "
                            "and is left out",
                            service_ref(m_service), opt));
          opts = comma == std::string_view::npos ? std::string_view() : opts.substr(comma + 1);
        }
      }
      mount(pod_volume({}, "tmpfs", Map{{"emptyDir", std::move(empty_dir)}}), path, false);
    }
  }

  // Secret and ConfigMap volumes: defaultMode from `mode`, a warning for
  // `uid` and `gid`, which have no counterpart.
  void apply_mode(const FileGrant& r, std::string_view kind, Map& source) {
    for (const auto& [key, value] : {std::pair{"uid", &r.uid}, std::pair{"gid", &r.gid}})
      if (!value->empty())
        m_b.warn(
            fmt::format("{}: {} \"{}\": \"{}\" has no Kubernetes counterpart and is "
                        "left out",
                        service_ref(m_service), kind, r.source, key));
    if (r.mode)
      source.set("defaultMode",
                 file_mode(m_service, *r.mode, fmt::format("{} \"{}\"", kind, r.source)));
  }

  std::string file_bytes(const std::string& path) {
    return read_file(real_path(join_path(m_b.project.dirname, expand_user(path))));
  }

  std::string environment_value(const std::string& service_kind, const std::string& name,
                                const Value& variable) {
    const std::string var = text_form(variable);
    const Value* v = m_b.project.environ ? m_b.project.environ->find(var) : nullptr;
    // A variable that is missing or null is an error, while an empty text passes as content. The
    // message names the variable but must not show a value, since this also serves secrets.
    if (!v || v->is_null())
      service_value_error(
          m_service,
          fmt::format("{} \"{}\" takes its content from the environment variable \"{}\", "
                      "which is not set",
                      service_kind, name, var));
    return text_form(*v);
  }

  void add_secret(const FileGrant& r) {
    const Value* declared =
        m_b.project.secrets && !r.source.empty() ? m_b.project.secrets->find(r.source) : nullptr;
    if (!declared)
      throw ValueError(fmt::format("ERROR: undeclared secret: \"{}\", service: {}",
                                   r.source.empty() ? r.shown : r.source, m_service));
    if (!declared->is_map())
      throw ValueError(
          fmt::format("ERROR: secret \"{}\" used by service \"{}\" must be declared as "
                      "a mapping",
                      r.source, m_service));
    const Map& decl = declared->as_map();
    const std::string what = fmt::format("secret \"{}\"", r.source);
    // The compose name goes unchanged into the key and the subPath, so it has to be valid as a
    // key; only the object name is made a DNS label.
    if (!is_data_key(r.source))
      service_value_error(m_service,
                          fmt::format("{} cannot be a key of a Kubernetes Secret (letters, digits, "
                                      "\"-\", \"_\" and \".\")",
                                      what));
    std::string secret_name;
    // The first source that is set wins: file, then environment, then a Secret expected in the
    // cluster. For the last no object is made, so the warning tells which Secret and key must
    // exist. A declaration with a `name` alone is treated as external too.
    if (const Value* file = set_value(decl, "file"); file && is_true(*file)) {
      secret_name = store_secret(r.source, file_bytes(text_form(*file)));
    } else if (const Value* var = set_value(decl, "environment"); var && is_true(*var)) {
      secret_name = store_secret(r.source, environment_value("secret", r.source, *var));
    } else if ((set_value(decl, "external") && is_true(*set_value(decl, "external"))) ||
               (set_value(decl, "name") && is_true(*set_value(decl, "name")))) {
      const Value* name = set_value(decl, "name");
      secret_name = dns_label_of(name && is_true(*name) ? text_form(*name) : r.source, what);
      m_b.warn(
          fmt::format("{}: external secret \"{}\" must exist in the cluster as the "
                      "Secret \"{}\" with the key \"{}\"",
                      service_ref(m_service), r.source, secret_name, r.source));
    } else {
      throw ValueError(
          fmt::format("ERROR: unparsable secret: \"{}\", service: \"{}\"", r.source, m_service));
    }
    if (!r.type.empty())
      m_b.warn(
          fmt::format("{}: secret \"{}\": \"type: {}\" has no Kubernetes "
                      "counterpart and is left out",
                      service_ref(m_service), r.source, r.type));
    // A relative target goes under /run/secrets: "db.txt" is mounted at "/run/secrets/db.txt",
    // while "/etc/db.txt" is kept.
    std::string path = r.target.empty()          ? "/run/secrets/" + r.source
                       : r.target.front() == '/' ? r.target
                                                 : "/run/secrets/" + r.target;
    // The engine's player stops on a secret volume that leaves `optional` out.
    Map source{{"secretName", secret_name}, {"optional", false}};
    // The mode must be set before the source is moved into the volume.
    apply_mode(r, "secret", source);
    // There is no reuse key, so every grant gets its own volume: defaultMode belongs to the
    // volume, and two grants of one secret may ask for different modes.
    std::string volume = pod_volume({}, "secret-" + r.source, Map{{"secret", std::move(source)}});
    mount(volume, path, true, r.source);
  }

  // The Secret object for one compose secret, shared by every service that uses it.
  std::string store_secret(const std::string& name, std::string bytes) {
    const std::string object =
        dns_label_of(m_b.project.project_name + "-" + name, fmt::format("secret \"{}\"", name));
    check_owner(m_b.secret_owners, object, name, "secrets");
    // Callers load the content on every use, but only the first is stored; later calls just get
    // the object name back. Values under `data` of a Secret have to be base64.
    if (!m_b.secrets.contains(object))
      m_b.secrets.emplace(
          object, Map{{"apiVersion", "v1"},
                      {"kind", "Secret"},
                      {"metadata", m_b.metadata(object, is_label_value(name) ? name : object)},
                      {"type", "Opaque"},
                      {"data", Map{{name, base64(bytes)}}}});
    return object;
  }

  void check_owner(std::map<std::string, std::string>& owners, const std::string& object,
                   const std::string& name, std::string_view kind) {
    // emplace keeps an existing owner and hands it back, so the same compose name may come from
    // any number of services. In project "shop" the secrets "db_pass" and "db.pass" both give
    // "shop-db-pass", and the second one throws. Each kind has its own map, so a claim and a
    // Secret may have the same name.
    auto [it, fresh] = owners.emplace(object, name);
    if (!fresh && it->second != name)
      throw ValueError(fmt::format("{} \"{}\" and \"{}\" collide as the Kubernetes name \"{}\"",
                                   kind, it->second, name, object));
  }

  void add_config(const FileGrant& r) {
    const Value* declared =
        m_b.project.configs && !r.source.empty() ? m_b.project.configs->find(r.source) : nullptr;
    const std::string what = fmt::format("config \"{}\"", r.source.empty() ? r.shown : r.source);
    if (!declared)
      service_value_error(m_service, what + " is not declared in the top-level configs");
    if (!declared->is_map())
      service_value_error(m_service, what + " must be declared as a mapping");
    if (!is_data_key(r.source))
      service_value_error(m_service,
                          what +
                              " cannot be a key of a Kubernetes ConfigMap (letters, digits, \"-\", "
                              "\"_\" and \".\")");
    const Map& decl = declared->as_map();
    std::string map_name;
    // The first source that is set wins. `content` is taken without the is_true test that the
    // others get, so a content which that test would reject still makes a ConfigMap. Unlike with
    // secrets, a `name` alone is not enough for an external one.
    if (const Value* file = set_value(decl, "file"); file && is_true(*file)) {
      map_name = store_config(r.source, file_bytes(text_form(*file)));
    } else if (const Value* content = set_value(decl, "content")) {
      map_name = store_config(r.source, text_form(*content));
    } else if (const Value* var = set_value(decl, "environment"); var && is_true(*var)) {
      map_name = store_config(r.source, environment_value("config", r.source, *var));
    } else if (const Value* external = set_value(decl, "external");
               external && is_true(*external)) {
      const Value* name = set_value(decl, "name");
      map_name = dns_label_of(name && is_true(*name) ? text_form(*name) : r.source, what);
      m_b.warn(
          fmt::format("{}: external config \"{}\" must exist in the cluster as the "
                      "ConfigMap \"{}\" with the key \"{}\"",
                      service_ref(m_service), r.source, map_name, r.source));
    } else {
      service_value_error(m_service, what + " has neither file, content, environment nor external");
    }
    // The default folder is the root, not that of secrets: "app.conf" without a target is mounted
    // at "/app.conf".
    std::string path = r.target.empty()          ? "/" + r.source
                       : r.target.front() == '/' ? r.target
                                                 : "/" + r.target;
    Map source{{"name", map_name}, {"optional", false}};
    apply_mode(r, "config", source);
    std::string volume =
        pod_volume({}, "config-" + r.source, Map{{"configMap", std::move(source)}});
    mount(volume, path, true, r.source);
  }

  std::string store_config(const std::string& name, std::string bytes) {
    const std::string object =
        dns_label_of(m_b.project.project_name + "-" + name, fmt::format("config \"{}\"", name));
    check_owner(m_b.config_owners, object, name, "configs");
    // As with secrets, the first use creates the object. It holds a single key, and the test for
    // text has to come before the bytes are moved into it.
    if (!m_b.config_maps.contains(object)) {
      Map cm{{"apiVersion", "v1"},
             {"kind", "ConfigMap"},
             {"metadata", m_b.metadata(object, is_label_value(name) ? name : object)}};
      // Text goes in as it is; other bytes only base64-encoded.
      if (is_utf8(bytes))
        cm.set("data", Map{{name, std::move(bytes)}});
      else
        cm.set("binaryData", Map{{name, base64(bytes)}});
      m_b.config_maps.emplace(object, std::move(cm));
    }
    return object;
  }

  BuildState& m_b;
  const std::string& m_service;
  const Map& m_svc;
  PodStorage m_out;
  // Volume names given out in this pod; pod_volume counts up until it finds one that is not in
  // here.
  std::set<std::string> m_used;
  // From a reuse key, such as "claim:data", to the name of the pod volume made for it.
  std::map<std::string, std::string> m_reused;
};

}  // namespace

std::string claim_size(const BuildState& b, const std::string& volume, const Value& declaration) {
  // The size is looked for in the flat key "x-kubernetes.size", then in `size` inside an
  // "x-kubernetes" mapping, where 10g gives "10Gi", then in the volume_size option; failing all
  // three it is "1Gi". A size that is set but cannot be read is an error and does not fall through
  // to the next place.
  const Value* size = nullptr;
  if (declaration.is_map()) {
    size = set_value(declaration.as_map(), "x-kubernetes.size");
    if (const Value* x = set_value(declaration.as_map(), "x-kubernetes"); !size && x && x->is_map())
      size = set_value(x->as_map(), "size");
  }
  if (!size) {
    if (!b.options.volume_size) return "1Gi";
    if (auto q = size_quantity(Value(*b.options.volume_size))) return *q;
    throw ValueError(fmt::format("--volume-size \"{}\" is not a size", *b.options.volume_size));
  }
  auto q = size_quantity(*size);
  if (!q)
    throw ValueError(fmt::format("volume \"{}\": x-kubernetes.size \"{}\" is not a size", volume,
                                 text_form(*size)));
  return *q;
}

PodStorage storage_of(BuildState& b, const std::string& service, const Map& svc) {
  // Each service gets a new builder, so pod volume names start afresh while the shared objects
  // gather in `b`.
  return StorageBuilder(b, service, svc).build();
}

}  // namespace zc
