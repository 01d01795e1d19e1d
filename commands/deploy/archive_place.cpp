// Putting a staged archive's entries into their target, and taking them back
// when that fails; or putting the staged folder itself in the place of one entry.
#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "commands/deploy/archive.h"
#include "platform/host/path_moves.h"

namespace tw::commands::deploy {

namespace fs = std::filesystem;

namespace {

// Anything at all under that name, a dangling link included. A name that
// cannot be looked at counts as taken.
bool taken(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  return ec ? st.type() != fs::file_type::not_found : fs::exists(st);
}

// A folder itself, not a link to one.
bool real_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// The moves made so far, undone in reverse when the placement fails.
class MoveLog {
 public:
  Status move(const fs::path& from, const fs::path& to) {
    if (auto r = host::rename_no_replace(from, to); !r)
      return err(fmt::format("{}: {}", to.string(), r.error().text));
    moves_.push_back({from, to, false});
    return {};
  }
  // The archive's entry takes the place of the old one, which goes to the
  // staging folder and away with it.
  Status exchange(const fs::path& from, const fs::path& to) {
    if (auto r = host::exchange_paths(from, to); !r)
      return err(fmt::format("{}: {}", to.string(), r.error().text));
    moves_.push_back({from, to, true});
    return {};
  }
  void undo() {
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
      if (it->exchanged)
        (void)host::exchange_paths(it->from, it->to);
      else
        (void)host::rename_no_replace(it->to, it->from);
    }
    moves_.clear();
  }

 private:
  struct Move {
    fs::path from;
    fs::path to;
    bool exchanged;
  };
  std::vector<Move> moves_;
};

// Puts the entries of the staged folder `from` into the existing folder
// `into`: new names move in, folders on both sides merge, and any other
// entry of the same name is exchanged for the archive's.
Status merge_into(const fs::path& from, const fs::path& into, MoveLog& log) {
  std::vector<fs::path> names;
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename());
  if (ec) return err(fmt::format("{}: {}", from.string(), ec.message()));
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const fs::path src = from / name;
    const fs::path dst = into / name;
    Status done = !taken(dst)                            ? log.move(src, dst)
                  : real_folder(dst) && real_folder(src) ? merge_into(src, dst, log)
                                                         : log.exchange(src, dst);
    if (!done) return done;
  }
  return {};
}

}  // namespace

Status StagedArchive::place(const std::function<Existing(const fs::path& name)>& on_existing,
                            const std::function<Status()>& verify) {
  // Every name is judged before anything moves.
  for (const auto& name : top_level_) {
    const fs::path dst = target_ / name;
    if (!taken(dst)) continue;
    const bool mergeable = real_folder(dst) && real_folder(staging() / name);
    if (mergeable && on_existing(name) == Existing::Merge) continue;
    return err(failure(fmt::format("{} already exists in the target folder", name.string())));
  }

  MoveLog log;
  auto fail = [&](const std::string& detail) -> Status {
    log.undo();
    return err(failure(detail));
  };
  for (const auto& name : top_level_) {
    const fs::path src = staging() / name;
    const fs::path dst = target_ / name;
    Status done = taken(dst) ? merge_into(src, dst, log) : log.move(src, dst);
    if (!done) return fail(done.error());
  }
  // Beside what the target held before, a link that stayed inside the
  // staging folder may now lead out of the target.
  if (auto links = links_resolve_inside(target_); !links) return fail(links.error());
  if (verify)
    if (auto checked = verify(); !checked) return fail(checked.error());
  return {};
}

Status StagedArchive::replace(const fs::path& name, unsigned mode) {
  if (auto set = staging_.set_mode(mode); !set) return err(set.error().text);
  const fs::path dst = target_ / name;
  if (!taken(dst)) {
    if (auto moved = staging_.rename_to(dst); !moved) return err(moved.error().text);
    return {};
  }
  if (auto swapped = host::exchange_paths(staging(), dst); !swapped)
    return err(swapped.error().text);
  staging_.discard();  // the old entry, now under the staging name
  return {};
}

}  // namespace tw::commands::deploy
