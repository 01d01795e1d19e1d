#include "commands/deploy/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>

#include "commands/deploy/decompress.h"
#include "platform/host/process.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

// The hidden folder an unpack works in, inside its target.
const host::TempPattern kStagingName{".tw-unpack-", ""};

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

std::string open_failure(const std::optional<UnpackRules::Words>& words, std::string_view detail) {
  return fmt::format("{}{}",
                     words ? std::string_view(words->open) : "Failed to open file: ", detail);
}

// Where an error of the unpacking is reported, in the caller's words when it
// has its own: before the first entry of a zip the central directory is
// being read.
struct Phase {
  ArchiveKind kind;
  std::optional<UnpackRules::Words> words;
  bool reading_directory = true;
  std::string fail(std::string_view detail) const {
    const bool directory = kind == ArchiveKind::Zip && reading_directory;
    if (words) return fmt::format("{}{}", directory ? words->read_zip : words->extract, detail);
    if (kind == ArchiveKind::Zip)
      return fmt::format("{}{}",
                         directory ? "Failed to read zip: " : "Failed to extract zip: ", detail);
    return fmt::format("Failed to extract {}: {}", archive_label(kind), detail);
  }
  Phase past_directory() const { return {kind, words, false}; }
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

// The links this archive created so far, by their relative names. The staging
// folder is fresh and only this unpack writes into it, so these are the only
// links below it: checking names against them keeps every write off a link
// without the writer's per-step look-ups of the whole path.
class LinksMade {
 public:
  void add(const fs::path& relative) { names_.insert(relative.generic_string()); }
  // Whether `relative` is one of the links or lies below one.
  bool on_or_below_link(const fs::path& relative) const {
    if (names_.empty()) return false;
    const std::string name = relative.generic_string();
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
      if (names_.count(name.substr(0, slash))) return true;
    return names_.count(name) > 0;
  }

 private:
  std::unordered_set<std::string> names_;
};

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

// Group and other never get write access, and no set-ID or sticky bit
// survives; the owner can always read and write (and enter folders).
unsigned safe_mode(unsigned mode, bool folder) {
  return (mode & 0755) | (folder ? 0700 : 0600);
}

// Folders that the archive implies without an entry of their own are made
// by the writer under the process's mask; they follow the same rule.
Status settle_folder_modes(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto st = it->symlink_status(sec);
    if (sec || !fs::is_directory(st)) continue;
    const auto wanted = fs::perms(safe_mode(static_cast<unsigned>(st.permissions()), true));
    if (wanted != st.permissions()) fs::permissions(it->path(), wanted, sec);
    if (sec) return err(fmt::format("{}: {}", it->path().string(), sec.message()));
  }
  if (ec) return err(ec.message());
  return {};
}

std::optional<std::uint64_t> file_system_free_space(const fs::path& dir) {
  std::error_code ec;
  const auto info = fs::space(dir, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(info.available);
}

ReadHandle zip_reader() {
  ReadHandle a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  return a;
}

// The tar stream as libarchive pulls it: the decompression and its checks
// are ours, so that a damaged stream fails instead of ending early.
struct TarSource {
  std::unique_ptr<ReadAhead> decompressor;
  std::string error;  // the decompressor's, which the tar reader may not pass on
};

la_ssize_t read_decompressed(archive* a, void* client, const void** buffer) {
  auto* source = static_cast<TarSource*>(client);
  auto piece = source->decompressor->read();
  if (!piece) {
    source->error = piece.error();
    archive_set_error(a, EIO, "%s", piece.error().c_str());
    return -1;
  }
  *buffer = piece->data();
  return static_cast<la_ssize_t>(piece->size());
}

Compression compression_of(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::TarXz:
      return Compression::Xz;
    case ArchiveKind::TarZst:
      return Compression::Zstd;
    default:
      return Compression::Gzip;
  }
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

std::string StagedArchive::failure(std::string_view detail) const {
  return Phase{kind_, words_, false}.fail(detail);
}

Status StagedArchive::links_resolve_inside(const fs::path& root) const {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return err(ec.message());
  for (const auto& link : links_) {
    const fs::path resolved = fs::weakly_canonical(root / link, ec);
    if (ec) return err(fmt::format("cannot resolve link {}", link.string()));
    const fs::path rel = resolved.lexically_relative(canonical_root);
    if (rel.empty() || !stays_inside(rel))
      return err(fmt::format("link points outside the target folder: {}", link.string()));
  }
  return {};
}

// One unpack: the reader, the writer, the rules per entry and the running
// totals behind the size limits.
class ArchiveUnpacker {
 public:
  ArchiveUnpacker(ArchiveKind kind, const UnpackLimits& limits, const UnpackRules& rules)
      : phase_{kind, rules.words}, limits_(limits), rules_(rules) {}

  Result<StagedArchive> run(const fs::path& archive_path, const fs::path& target) {
    // Opening it ourselves first gives the system's own text for a missing or
    // unreadable file.
    if (std::FILE* f = std::fopen(archive_path.c_str(), "rb")) {
      std::fclose(f);
    } else {
      return err(open_failure(rules_.words, host::os_error_text(errno)));
    }

    std::error_code ec;
    // The writer refuses paths that pass through a link; the target's own
    // ancestors may legitimately be links, so work below its resolved path.
    const fs::path root = fs::canonical(target, ec);
    if (ec) return err(phase_.past_directory().fail(ec.message()));
    // What an unpack that was killed left behind goes first.
    host::sweep_stale_temps(root, [](std::string_view name) { return kStagingName.matches(name); });
    auto staging = host::create_held_dir(root, kStagingName);
    if (!staging) return err(phase_.past_directory().fail(staging.error().text));
    StagedArchive staged(std::move(*staging), root, phase_.kind, rules_.words);

    const auto free = limits_.free_space ? limits_.free_space(root) : file_system_free_space(root);
    if (free) room_ = *free > limits_.keep_free_bytes ? *free - limits_.keep_free_bytes : 0;

    if (auto r = unpack(archive_path, staged); !r) return err(r.error());
    if (auto links = staged.links_resolve_inside(staged.staging()); !links)
      return err(phase_.past_directory().fail(links.error()));

    std::vector<fs::path> names;
    for (fs::directory_iterator it(staged.staging(), ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename());
    if (ec) return err(phase_.past_directory().fail(ec.message()));
    std::sort(names.begin(), names.end());
    staged.top_level_ = std::move(names);
    return staged;
  }

 private:
  Status fail(archive* a) const {
    if (a == in_.get() && !source_.error.empty()) return err(phase_.fail(source_.error));
    return err(phase_.fail(archive_text(a)));
  }

  // The reader: zip straight from the file (its directory is at the end); tar
  // through our own decompression.
  Status open_reader(const fs::path& archive_path) {
    if (phase_.kind == ArchiveKind::Zip) {
      in_ = zip_reader();
      if (archive_read_open_filename(in_.get(), archive_path.c_str(), 32 * 1024) != ARCHIVE_OK)
        return fail(in_.get());
      return {};
    }
    auto decompressor = Decompressor::open(archive_path, compression_of(phase_.kind));
    if (!decompressor) return err(open_failure(rules_.words, decompressor.error()));
    source_.decompressor = std::make_unique<ReadAhead>(std::move(*decompressor));
    in_.reset(archive_read_new());
    archive_read_support_format_tar(in_.get());
    if (archive_read_open(in_.get(), &source_, nullptr, read_decompressed, nullptr) != ARCHIVE_OK)
      return fail(in_.get());
    return {};
  }

  // The bytes an entry declares must fit the room left and the cap.
  Status admit(la_int64_t declared) {
    const std::uint64_t size = declared > 0 ? static_cast<std::uint64_t>(declared) : 0;
    declared_ += size;
    if (declared_ > limits_.max_total_bytes)
      return err(phase_.fail(
          fmt::format("unpacked size exceeds the limit of {} bytes", limits_.max_total_bytes)));
    if (room_ && declared_ > *room_)
      return err(phase_.fail(
          fmt::format("not enough free space: the archive needs more than {} bytes", *room_)));
    return {};
  }

  // A failure to read fails the archive; one to write fails the entry, which
  // the caller may pass over (the reader skips what is left of it).
  struct CopyFailure {
    bool writing;
    Status status;
  };
  std::optional<CopyFailure> copy_data(archive* out) {
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
      const int r = archive_read_data_block(in_.get(), &buf, &size, &offset);
      if (r == ARCHIVE_EOF) return std::nullopt;
      if (r != ARCHIVE_OK) return CopyFailure{false, fail(in_.get())};  // a bad checksum warns
      written_ += size;
      if (written_ > limits_.max_total_bytes)
        return CopyFailure{
            false, err(phase_.fail(fmt::format("unpacked size exceeds the limit of {} bytes",
                                               limits_.max_total_bytes)))};
      if (archive_write_data_block(out, buf, size, offset) != ARCHIVE_OK)
        return CopyFailure{true, err(archive_text(out))};
    }
  }

  bool one_by_one() const { return static_cast<bool>(rules_.report); }

  // An entry the rules refuse or that cannot be written: the archive fails,
  // or, entry by entry, it is reported and passed over.
  Status pass_over(std::string_view name, EntryReport::Outcome outcome, const std::string& why) {
    if (!one_by_one()) return err(phase_.fail(why));
    EntryReport report;
    report.name = name;
    report.outcome = outcome;
    report.error = why;
    report.compressed_read = compressed_read();
    rules_.report(report);
    return {};
  }

  std::uint64_t compressed_read() const {
    return source_.decompressor ? source_.decompressor->compressed_bytes_read() : 0;
  }

  // Unpacks every entry into the staging folder, which is a resolved path: the
  // writer is handed full paths, so nothing depends on the working folder.
  Status unpack(const fs::path& archive_path, StagedArchive& staged) {
    if (auto r = open_reader(archive_path); !r) return r;
    const fs::path& staging = staged.staging();

    WriteHandle out(archive_write_disk_new());
    // No owner, ACL, extended attribute or file flag is applied; the writer's
    // ".." guard stays on behind our own checks. Writes through links are kept
    // off by `links_made` below, since the writer's own guard looks up every
    // step of every entry's full path (a dozen system calls per file).
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    std::set<fs::path> regular_files;
    LinksMade links_made;
    while (true) {
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(in_.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      // A damaged header comes back as a warning or a "retry"; neither is an entry.
      if (r != ARCHIVE_OK) return fail(in_.get());
      phase_.reading_directory = false;
      if (limits_.max_entries && ++entries_ > *limits_.max_entries)
        return err(phase_.fail(fmt::format("more than {} entries", *limits_.max_entries)));

      const char* raw = archive_entry_pathname(entry);
      // A copy: the entry's own text goes when the name is pointed at the staging folder.
      const std::string raw_name = raw ? raw : "";
      if (rules_.admit && !rules_.admit(raw_name)) continue;
      CleanName name = clean_name(raw_name, phase_.kind);
      if (rules_.plain_entries_only && raw_name.find('\\') != std::string::npos)
        name.verdict = NameVerdict::Refuse;
      if (name.verdict == NameVerdict::Refuse) {
        if (auto s = pass_over(raw_name, EntryReport::Outcome::Refused,
                               fmt::format("unsafe entry name: {}", raw_name));
            !s)
          return s;
        continue;
      }

      const char* hardlink = archive_entry_hardlink(entry);
      const mode_t type = archive_entry_filetype(entry);
      if (rules_.plain_entries_only && (hardlink || type == AE_IFLNK))
        return err(phase_.fail(fmt::format("entry is a link: {}", raw_name)));
      if (name.verdict == NameVerdict::Skip) continue;
      if (links_made.on_or_below_link(name.relative)) {
        if (auto s = pass_over(raw_name, EntryReport::Outcome::Failed,
                               fmt::format("cannot write through a link: {}", raw_name));
            !s)
          return s;
        continue;
      }
      if (hardlink) {
        CleanName target = clean_name(hardlink, phase_.kind);
        if (target.verdict != NameVerdict::Use || !regular_files.count(target.relative) ||
            links_made.on_or_below_link(target.relative) ||
            !plain_file_below(staging, target.relative)) {
          if (auto s = pass_over(raw_name, EntryReport::Outcome::Refused,
                                 fmt::format("hard link outside the unpacked files: {} -> {}",
                                             raw_name, hardlink));
              !s)
            return s;
          continue;
        }
        archive_entry_set_hardlink(entry, (staging / target.relative).c_str());
        archive_entry_set_perm(entry, safe_mode(archive_entry_perm(entry), false));
      } else if (type == AE_IFLNK) {
        const char* link = archive_entry_symlink(entry);
        if (!link || !link_target_inside(name.relative, link)) {
          if (auto s = pass_over(raw_name, EntryReport::Outcome::Refused,
                                 fmt::format("link points outside the target folder: {} -> {}",
                                             raw_name, link ? link : ""));
              !s)
            return s;
          continue;
        }
      } else if (type == AE_IFDIR) {
        archive_entry_set_perm(entry, safe_mode(archive_entry_perm(entry), true));
      } else if (type == AE_IFREG) {
        archive_entry_set_perm(entry, safe_mode(archive_entry_perm(entry), false));
        if (auto admitted = admit(archive_entry_size(entry)); !admitted) return admitted;
      } else {
        continue;  // devices, pipes, sockets: never created
      }

      archive_entry_set_pathname(entry, (staging / name.relative).c_str());
      const bool header_written = archive_write_header(out.get(), entry) == ARCHIVE_OK;
      // A link counts from the moment it may exist on disk, even if its entry then fails.
      if (type == AE_IFLNK && !hardlink) {
        staged.links_.push_back(name.relative);
        links_made.add(name.relative);
      }
      if (!header_written) {
        if (auto s = pass_over(raw_name, EntryReport::Outcome::Failed, archive_text(out.get())); !s)
          return s;
        continue;
      }
      if (type == AE_IFREG && !hardlink) {
        if (auto copy = copy_data(out.get())) {
          if (!copy->writing) return copy->status;
          (void)archive_write_finish_entry(out.get());
          if (auto s = pass_over(raw_name, EntryReport::Outcome::Failed, copy->status.error()); !s)
            return s;
          continue;
        }
      }
      if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
        if (auto s = pass_over(raw_name, EntryReport::Outcome::Failed, archive_text(out.get())); !s)
          return s;
        continue;
      }
      if (type == AE_IFREG && !hardlink) regular_files.insert(name.relative);
      if (one_by_one()) {
        EntryReport report;
        report.name = raw_name;
        const la_int64_t size = archive_entry_size(entry);
        report.size = type == AE_IFREG && !hardlink && size > 0 ? std::uint64_t(size) : 0;
        report.compressed_read = compressed_read();
        rules_.report(report);
      }
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) return fail(out.get());
    if (auto settled = settle_folder_modes(staging); !settled)
      return err(phase_.fail(settled.error()));
    // The tar reader stops at the archive's end marker; the rest of the
    // stream must still be intact, checksums included.
    if (source_.decompressor)
      if (auto rest = source_.decompressor->finish(); !rest) return err(phase_.fail(rest.error()));
    return {};
  }

  Phase phase_;
  const UnpackLimits& limits_;
  const UnpackRules& rules_;
  TarSource source_;  // tar kinds only; outlives the reader
  ReadHandle in_;
  std::optional<std::uint64_t> room_;  // bytes the entries may take; none: unknown
  std::uint64_t declared_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t entries_ = 0;
};

Result<StagedArchive> unpack_archive(const fs::path& archive_path, ArchiveKind kind,
                                     const fs::path& target, const UnpackLimits& limits,
                                     const UnpackRules& rules) {
  return ArchiveUnpacker(kind, limits, rules).run(archive_path, target);
}

}  // namespace tw::commands::deploy
