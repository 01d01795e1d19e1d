#pragma once
// Unpacks archives into a folder without ever writing outside it. The entries
// land first in a fresh hidden folder inside the target and move into place
// only when the whole archive unpacked cleanly; placing them destroys nothing
// the caller did not allow by name, and a placement that fails half-way puts
// everything back. The Node.js install and the skill install build their own
// rules on top.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/host/held_temp.h"

namespace tw::commands::deploy {

enum class ArchiveKind { Zip, TarGz, TarXz, TarZst };

// By the end of the path, byte for byte and case-sensitively: ".zip", ".tar.gz"
// or ".tgz", ".tar.xz", ".tar.zst". The contents are not looked at.
std::optional<ArchiveKind> archive_kind_of(std::string_view path);

// "zip", "tar.gz", "tar.xz", "tar.zst": the word used in progress lines and errors.
std::string_view archive_label(ArchiveKind kind);

struct UnpackLimits {
  // The unpack stops once the files' contents pass this many bytes.
  std::uint64_t max_total_bytes = std::uint64_t(4) << 30;
  // No entry is written whose declared size would leave less than this free
  // on the target's file system.
  std::uint64_t keep_free_bytes = std::uint64_t(64) << 20;
  // Free bytes of the file system holding a folder; none when unknown, which
  // skips that check. Empty: the file system's own figure.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
  // More entries than this fail the archive; none: any number.
  std::optional<std::uint64_t> max_entries;
};

// What became of one entry in an unpack that reports entries one by one.
struct EntryReport {
  enum class Outcome {
    Unpacked,
    Refused,  // its name or link breaks the rules
    Failed,   // writing it failed (a write through a link among them)
  };
  std::string_view name;  // as stored in the archive
  Outcome outcome = Outcome::Unpacked;
  std::string error;                  // why, when not unpacked
  std::uint64_t size = 0;             // declared size of an unpacked file
  std::uint64_t compressed_read = 0;  // bytes of the archive file read so far (tar kinds)
};

// What an archive may hold beyond the common rules, and how failures read.
struct UnpackRules {
  // Only folders and regular files with plain names: a symbolic or hard
  // link, or a name holding a backslash, fails the archive.
  bool plain_entries_only = false;
  // The beginnings of the failure texts, for callers that report in their
  // own words: an archive that cannot be opened, a zip whose directory cannot
  // be read, anything later. None: "Failed to open file: ", "Failed to read
  // zip: " and "Failed to extract <label>: ".
  struct Words {
    std::string open;
    std::string read_zip;
    std::string extract;
  };
  std::optional<Words> words;

  // An unpack that goes on past single bad entries: `admit` sees each entry's
  // stored name first and may pass it over unseen; every admitted entry is
  // then reported, and one that the rules refuse or that cannot be written is
  // passed over instead of failing the archive. Damaged data, the limits and
  // links that lead out through other links still fail it. Without `report`
  // every such entry fails the archive.
  std::function<bool(std::string_view name)> admit;
  std::function<void(const EntryReport&)> report;
};

// An archive unpacked into a hidden folder inside its target. That folder,
// with whatever is still in it, goes away with this object.
class StagedArchive {
 public:
  // What placing does with a top-level name that the target holds already.
  enum class Existing {
    Refuse,  // the placement fails before anything moves
    Merge,   // both folders: the archive's entries take the place of
             // same-named ones inside it, everything else in it stays
  };

  const std::filesystem::path& staging() const { return staging_.path(); }
  // The archive's top-level names, in byte order.
  const std::vector<std::filesystem::path>& top_level() const { return top_level_; }

  // Moves every top-level entry into the target. A name that exists there
  // already is merged when `on_existing` says so and both are real folders
  // (never through a link); any other existing name fails the placement,
  // changing nothing. Afterwards every link of the archive must resolve
  // inside the target, beside what the target held before, and `verify` (when
  // given) must pass; otherwise every move is undone. Errors carry the same
  // prefix as the unpacking's.
  Status place(const std::function<Existing(const std::filesystem::path& name)>& on_existing,
               const std::function<Status()>& verify = {});

  // Puts the staging folder itself, given `mode`, in the place of `name`
  // inside the target: a free name by a rename; an entry already there (of
  // any kind; a link is moved as itself, never followed) by an exchange in
  // one step, after which the old entry leaves with the staging folder. A
  // failure changes nothing; its text is the system's alone.
  Status replace(const std::filesystem::path& name, unsigned mode);

 private:
  friend class ArchiveUnpacker;
  StagedArchive(host::HeldTemp staging, std::filesystem::path target, ArchiveKind kind,
                std::optional<UnpackRules::Words> words)
      : staging_(std::move(staging)),
        target_(std::move(target)),
        kind_(kind),
        words_(std::move(words)) {}

  std::string failure(std::string_view detail) const;
  // Every link of the archive, followed through any other links, ends inside `root`.
  Status links_resolve_inside(const std::filesystem::path& root) const;

  host::HeldTemp staging_;
  std::filesystem::path target_;  // resolved
  ArchiveKind kind_;
  std::optional<UnpackRules::Words> words_;
  std::vector<std::filesystem::path> top_level_;
  std::vector<std::filesystem::path> links_;  // relative to the archive's root
};

// Unpacks `archive` into a hidden folder inside the existing folder `target`;
// hidden folders left there by an unpack that was killed are removed first.
// Errors start with "Failed to open file: ", "Failed to read zip: ",
// "Failed to extract zip: " or "Failed to extract <label>: ", or with the
// rules' own words.
//
// Rules: damaged data (a checksum that does not match, a cut-off stream or
// member, a broken header) fails, and so does any warning of the reader. Tar
// names lose a leading drive letter and root; tar entries with a ".." step are
// skipped; a zip entry whose name is not a plain relative path fails the
// archive. Symbolic links must point inside the unpacked tree and hard links
// must name a regular file unpacked before them. Devices, pipes and sockets
// are skipped. Modes lose the set-user-ID, set-group-ID and sticky bits and
// group and other write; the owner can always read and write. Sizes and the
// entry count obey `limits`; `rules` may narrow what is allowed, or have bad
// entries passed over one by one. Tar kinds are decompressed on a thread of
// their own.
Result<StagedArchive> unpack_archive(const std::filesystem::path& archive, ArchiveKind kind,
                                     const std::filesystem::path& target,
                                     const UnpackLimits& limits = {},
                                     const UnpackRules& rules = {});

}  // namespace tw::commands::deploy
