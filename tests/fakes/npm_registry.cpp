/*
 * Turns package folders into what an npm client downloads: a gzipped tarball and a JSON document
 * listing the versions with their hashes. Publishing builds both and stores them in two maps,
 * which the server's connection threads read under the same mutex. A request path is tried first
 * as a tarball and then as a package name, and anything not yet published gets a 404.
 */
#include "tests/fakes/npm_registry.h"

#include <openssl/evp.h>

#include <vector>

#include "tests/fakes/files.h"
#include "tests/fixtures/archive_writer.h"

namespace tw::fakes {

namespace fs = std::filesystem;

namespace {

std::string digest(const EVP_MD* md, const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr);
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: a 64-byte SHA-512 needs 88 + 1. The returned count leaves out the NUL, so the resize
  // cuts it off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Unsigned, because a negative char would shift to a negative index.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

NpmRegistry::NpmRegistry() {
  server_.route_prefix("GET", "/", [this](const HttpRequest& req) {
    std::lock_guard lock(mutex_);
    if (auto it = tarballs_.find(req.path); it != tarballs_.end()) {
      HttpResponse r;
      r.headers = {{"Content-Type", "application/octet-stream"}};
      r.body = it->second;
      return r;
    }
    std::string name = req.path.substr(1);
    // Scoped names arrive with the slash escaped.
    if (auto at = name.find("%2f"); at != std::string::npos) name.replace(at, 3, "/");
    if (auto at = name.find("%2F"); at != std::string::npos) name.replace(at, 3, "/");
    if (versions_.count(name)) return packument(name);
    return HttpResponse::json(404, R"({"error":"Not found"})");
  });
}

void NpmRegistry::publish(const std::string& name, const std::string& version,
                          const fs::path& package_dir, const nlohmann::json& patch) {
  nlohmann::json manifest = nlohmann::json::parse(slurp(package_dir / "package.json"));
  manifest["name"] = name;
  manifest["version"] = version;
  // A merge patch that is not an object would replace the whole manifest, and the default argument
  // is null. Inside an object, a null value removes that key.
  if (patch.is_object()) manifest.merge_patch(patch);

  std::vector<fixtures::ArchiveEntry> entries;
  for (auto it = fs::recursive_directory_iterator(package_dir);
       it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const std::string rel = it->path().lexically_relative(package_dir).generic_string();
    // Only the top-level package.json is swapped for the patched manifest, so the tarball agrees
    // with the registry's document. A nested one such as lib/package.json is copied as it is.
    const std::string content = rel == "package.json" ? manifest.dump(2) : slurp(it->path());
    // Execute bits survive while reading is always granted: 0755 stays 0755 and 0600 becomes 0644.
    const unsigned mode = static_cast<unsigned>(it->status().permissions()) & 0777;
    entries.push_back(fixtures::ArchiveEntry::file("package/" + rel, content, mode | 0644));
  }
  // "@scope/pkg" gives "pkg". Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  const std::string base = name.substr(name.find('/') + 1);
  const fs::path file = work_.path() / (base + "-" + version + ".tgz");
  fixtures::write_archive(file, fixtures::ArchiveFormat::TarGz, entries);
  const std::string bytes = slurp(file);

  // Serves as both the URL's path and the map key, so the two must stay identical for the lookup
  // to succeed.
  const std::string tar_path = "/" + name + "/-/" + base + "-" + version + ".tgz";
  nlohmann::json doc = manifest;
  doc["dist"] = {{"tarball", server_.url(tar_path)},
                 {"integrity", "sha512-" + base64(digest(EVP_sha512(), bytes))},
                 {"shasum", hex(digest(EVP_sha1(), bytes))}};
  if (manifest.contains("scripts")) {
    const auto& s = manifest["scripts"];
    if (s.contains("preinstall") || s.contains("install") || s.contains("postinstall"))
      doc["hasInstallScript"] = true;
  }
  std::lock_guard lock(mutex_);
  versions_[name][version] = doc;
  tarballs_[tar_path] = bytes;
}

// The caller holds mutex_ and has checked that the name exists, since at() throws otherwise.
HttpResponse NpmRegistry::packument(const std::string& name) const {
  const auto& versions = versions_.at(name);
  nlohmann::json doc = {{"name", name}, {"versions", versions}};
  doc["dist-tags"] = {{"latest", versions.items().begin().key()}};
  // The last key wins. Keys are sorted as strings, so 1.0.0 and 1.1.0 give 1.1.0 whichever was
  // published first.
  for (const auto& item : versions.items())
    doc["dist-tags"]["latest"] = item.key();
  return HttpResponse::json(200, doc.dump());
}

}  // namespace tw::fakes
