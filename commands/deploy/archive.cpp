#include "commands/deploy/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "platform/host/process.h"
#include "platform/host/secure_random.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ReadHandle = std::unique_ptr<archive, ReadDeleter>;
using WriteHandle = std::unique_ptr<archive, WriteDeleter>;

std::string archive_text(archive* a) {
  const char* s = archive_error_string(a);
  return s && *s ? std::string(s) : std::string("unknown archive error");
}

// Where an error of the unpacking is reported: before the first entry of a
// zip the central directory is being read.
struct Phase {
  ArchiveKind kind;
  bool reading_directory = true;
  std::string fail(std::string_view detail) const {
    if (kind == ArchiveKind::Zip)
      return fmt::format(
          "{}{}", reading_directory ? "Failed to read zip: " : "Failed to extract zip: ", detail);
    return fmt::format("Failed to extract {}: {}", archive_label(kind), detail);
  }
};

enum class NameVerdict { Use, Skip, Refuse };

struct CleanName {
  NameVerdict verdict = NameVerdict::Use;
  fs::path relative;  // plain relative path without "." or ".." steps
};

// Tar names may carry a root or drive letter (dropped) and ".." steps (the entry
// is skipped); a zip must hold plain relative names only.
CleanName clean_name(std::string_view raw, ArchiveKind kind) {
  CleanName out;
  std::string_view s = raw;
  const bool has_drive = s.size() >= 2 && s[1] == ':' &&
                         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
  const bool rooted = !s.empty() && (s[0] == '/' || s[0] == '\\');
  if ((has_drive || rooted) && kind == ArchiveKind::Zip) {
    out.verdict = NameVerdict::Refuse;
    return out;
  }
  if (has_drive) s.remove_prefix(2);
  while (!s.empty() && (s[0] == '/' || s[0] == '\\'))
    s.remove_prefix(1);
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) slash = s.size();
    std::string_view step = s.substr(start, slash - start);
    if (step == "..") {
      out.verdict = kind == ArchiveKind::Zip ? NameVerdict::Refuse : NameVerdict::Skip;
      return out;
    }
    if (!step.empty() && step != ".") out.relative /= std::string(step);
    start = slash + 1;
  }
  if (out.relative.empty()) out.verdict = NameVerdict::Skip;  // the archive's own root
  return out;
}

// Whether `p` (already lexically normal) stays below its root.
bool stays_inside(const fs::path& p) {
  if (p.empty() || p.is_absolute()) return false;
  auto first = p.begin();
  return first == p.end() || *first != "..";
}

bool link_target_inside(const fs::path& relative_entry, std::string_view target) {
  if (target.empty() || target[0] == '/' || target[0] == '\\') return false;
  if (target.size() >= 2 && target[1] == ':') return false;
  fs::path resolved = (relative_entry.parent_path() / std::string(target)).lexically_normal();
  return stays_inside(resolved);
}

// No step of `relative` below `root` may be a symbolic link, and the last one
// must be a regular file: a hard link must never reach through a link.
bool plain_file_below(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  std::error_code ec;
  for (const auto& step : relative) {
    at /= step;
    auto st = fs::symlink_status(at, ec);
    if (ec || fs::is_symlink(st)) return false;
  }
  return fs::is_regular_file(fs::symlink_status(at, ec)) && !ec;
}

// Every link in the unpacked tree, followed through other links, must end
// inside it (a link to "." and another to "that/.." would escape otherwise).
Status check_links_resolve_inside(const fs::path& root) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return err(ec.message());
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code lec;
    if (!it->is_symlink(lec)) continue;
    fs::path resolved = fs::weakly_canonical(it->path(), lec);
    if (lec) return err(fmt::format("cannot resolve link {}", it->path().string()));
    auto rel = resolved.lexically_relative(canonical_root);
    if (rel.empty() || !stays_inside(rel))
      return err(fmt::format("link points outside the target folder: {}",
                             it->path().lexically_relative(root).string()));
  }
  if (ec) return err(ec.message());
  return {};
}

Result<fs::path> make_staging_dir(const fs::path& target) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned char bytes[6];
    if (auto r = host::fill_secure_random(bytes, sizeof bytes); !r) return err(r.error());
    std::string name = ".tw-unpack-";
    for (unsigned char b : bytes)
      name += fmt::format("{:02x}", b);
    fs::path dir = target / name;
    std::error_code ec;
    if (fs::create_directory(dir, ec)) return dir;
    if (ec) return err(ec.message());
  }
  return err("cannot create a staging folder");
}

struct StagingGuard {
  fs::path dir;
  ~StagingGuard() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

Status copy_data(archive* in, archive* out, const Phase& phase) {
  const void* buf = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int r = archive_read_data_block(in, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return err(phase.fail(archive_text(in)));
    if (archive_write_data_block(out, buf, size, offset) < ARCHIVE_WARN)
      return err(phase.fail(archive_text(out)));
  }
}

ReadHandle open_reader(ArchiveKind kind) {
  ReadHandle a(archive_read_new());
  switch (kind) {
    case ArchiveKind::Zip:
      archive_read_support_format_zip_seekable(a.get());
      break;
    case ArchiveKind::TarGz:
      archive_read_support_filter_gzip(a.get());
      archive_read_support_format_tar(a.get());
      break;
    case ArchiveKind::TarXz:
      archive_read_support_filter_xz(a.get());
      archive_read_support_format_tar(a.get());
      break;
    case ArchiveKind::TarZst:
      archive_read_support_filter_zstd(a.get());
      archive_read_support_format_tar(a.get());
      break;
  }
  return a;
}

// Unpacks every entry into `staging`, which must be a canonical path: the
// writer is handed full paths, so nothing depends on the working folder.
Status unpack_into(const fs::path& archive_path, ArchiveKind kind, const fs::path& staging) {
  Phase phase{kind};
  ReadHandle in = open_reader(kind);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 32 * 1024) != ARCHIVE_OK)
    return err(phase.fail(archive_text(in.get())));

  WriteHandle out(archive_write_disk_new());
  // No owner, ACL, extended attribute or file flag is applied; the link and
  // ".." guards of the writer stay on as a second line behind our own checks.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  std::set<fs::path> regular_files;
  while (true) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return err(phase.fail(archive_text(in.get())));
    phase.reading_directory = false;

    const char* raw_name = archive_entry_pathname(entry);
    CleanName name = clean_name(raw_name ? raw_name : "", kind);
    if (name.verdict == NameVerdict::Refuse)
      return err(phase.fail(fmt::format("unsafe entry name: {}", raw_name ? raw_name : "")));
    if (name.verdict == NameVerdict::Skip) continue;

    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (hardlink) {
      CleanName target = clean_name(hardlink, kind);
      if (target.verdict != NameVerdict::Use || !regular_files.count(target.relative) ||
          !plain_file_below(staging, target.relative))
        return err(phase.fail(
            fmt::format("hard link outside the unpacked files: {} -> {}", raw_name, hardlink)));
      archive_entry_set_hardlink(entry, (staging / target.relative).c_str());
      archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0777) | 0600);
    } else if (type == AE_IFLNK) {
      const char* link = archive_entry_symlink(entry);
      if (!link || !link_target_inside(name.relative, link))
        return err(phase.fail(fmt::format("link points outside the target folder: {} -> {}",
                                          raw_name, link ? link : "")));
    } else if (type == AE_IFDIR) {
      archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0777) | 0700);
    } else if (type == AE_IFREG) {
      archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0777) | 0600);
    } else {
      continue;  // devices, pipes, sockets: never created
    }

    archive_entry_set_pathname(entry, (staging / name.relative).c_str());
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
      return err(phase.fail(archive_text(out.get())));
    if (type == AE_IFREG && !hardlink) {
      if (auto c = copy_data(in.get(), out.get(), phase); !c) return c;
      regular_files.insert(name.relative);
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return err(phase.fail(archive_text(out.get())));
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN)
    return err(phase.fail(archive_text(out.get())));
  if (auto links = check_links_resolve_inside(staging); !links)
    return err(phase.fail(links.error()));
  return {};
}

}  // namespace

std::optional<ArchiveKind> archive_kind_of(std::string_view path) {
  if (ends_with(path, ".tar.gz") || ends_with(path, ".tgz")) return ArchiveKind::TarGz;
  if (ends_with(path, ".zip")) return ArchiveKind::Zip;
  if (ends_with(path, ".tar.xz")) return ArchiveKind::TarXz;
  if (ends_with(path, ".tar.zst")) return ArchiveKind::TarZst;
  return std::nullopt;
}

std::string_view archive_label(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Zip:
      return "zip";
    case ArchiveKind::TarGz:
      return "tar.gz";
    case ArchiveKind::TarXz:
      return "tar.xz";
    case ArchiveKind::TarZst:
      return "tar.zst";
  }
  return "archive";
}

Result<std::vector<fs::path>> extract_archive(const fs::path& archive_path, ArchiveKind kind,
                                              const fs::path& target) {
  // Opening it ourselves first gives the system's own text for a missing or
  // unreadable file.
  if (std::FILE* f = std::fopen(archive_path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return err("Failed to open file: " + host::os_error_text(errno));
  }

  std::error_code ec;
  // The writer refuses paths that pass through a link; the target's own
  // ancestors may legitimately be links, so work below its resolved path.
  const fs::path root = fs::canonical(target, ec);
  if (ec) return err(Phase{kind, false}.fail(ec.message()));
  auto staging = make_staging_dir(root);
  if (!staging) return err(Phase{kind, false}.fail(staging.error()));
  StagingGuard guard{*staging};

  if (auto r = unpack_into(archive_path, kind, *staging); !r) return err(r.error());

  // Names first: the folder must not change while it is being listed.
  std::vector<fs::path> names;
  for (fs::directory_iterator it(*staging, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename());
  if (ec) return err(Phase{kind, false}.fail(ec.message()));

  std::vector<fs::path> created;
  for (const auto& name : names) {
    fs::path dest = target / name;
    std::error_code rec;
    // An entry of the same name from an earlier install is replaced whole.
    const auto st = fs::symlink_status(dest, rec);
    rec.clear();  // a missing entry reports an error here; it needs nothing removed
    if (fs::exists(st)) fs::remove_all(dest, rec);
    if (!rec) fs::rename(*staging / name, dest, rec);
    if (rec)
      return err(Phase{kind, false}.fail(fmt::format("{}: {}", dest.string(), rec.message())));
    created.push_back(dest);
  }
  return created;
}

}  // namespace tw::commands::deploy
