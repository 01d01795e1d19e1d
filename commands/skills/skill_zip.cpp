#include "commands/skills/skill_zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/host/process.h"

namespace tw::commands::skills {

namespace fs = std::filesystem;

namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string archive_text(archive* a) {
  const char* s = archive_error_string(a);
  return s && *s ? std::string(s) : std::string("unknown archive error");
}

Status unreadable(std::string_view detail) {
  return err(fmt::format("解析 zip 文件失败: {}", detail));
}
Status refused(std::string_view detail) {
  return err(fmt::format("解压 zip 失败: {}", detail));
}

// The entry's name as a plain relative path below the destination; nullopt
// when the name is refused. "." steps, empty steps and a trailing "/" are
// dropped, so the path may come back empty (the archive's own root).
std::optional<fs::path> plain_relative(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  if (name.find('\\') != std::string_view::npos) return std::nullopt;
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (drive) return std::nullopt;
  fs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view step = name.substr(start, slash - start);
    if (step == "..") return std::nullopt;
    if (!step.empty() && step != ".") out /= std::string(step);
    start = slash + 1;
  }
  return out;
}

// Copies the entry's data into a new file (never over an existing one).
Status write_file(archive* in, const fs::path& file, std::uint64_t& unpacked,
                  const ZipLimits& limits, std::string_view name) {
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wbx"));
  if (!out) return refused(fmt::format("{}: {}", name, host::os_error_text(errno)));
  std::array<char, 64 * 1024> buffer;
  while (true) {
    const la_ssize_t n = archive_read_data(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) return refused(archive_text(in));  // a bad checksum included
    unpacked += static_cast<std::uint64_t>(n);
    if (unpacked > limits.max_unpacked_bytes)
      return refused(fmt::format("unpacked size exceeds {} bytes", limits.max_unpacked_bytes));
    if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.get()) !=
        static_cast<std::size_t>(n))
      return refused(fmt::format("{}: {}", name, host::os_error_text(errno)));
  }
  if (std::fclose(out.release()) != 0)
    return refused(fmt::format("{}: {}", name, host::os_error_text(errno)));
  return {};
}

}  // namespace

Status unpack_skill_zip(const fs::path& zip, const fs::path& dest, const ZipLimits& limits) {
  // Opening it ourselves first gives the system's own text for a file that
  // cannot be read.
  if (std::FILE* f = std::fopen(zip.c_str(), "rb"))
    std::fclose(f);
  else
    return err("打开 zip 文件失败: " + host::os_error_text(errno));

  // The seekable reader takes the entries from the central directory.
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  archive_read_support_format_zip_seekable(in.get());
  if (archive_read_open_filename(in.get(), zip.c_str(), 64 * 1024) != ARCHIVE_OK)
    return unreadable(archive_text(in.get()));

  std::uint64_t entries = 0;
  std::uint64_t unpacked = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) return {};
    // A damaged header comes back as a warning or a "retry"; neither is an entry.
    if (r != ARCHIVE_OK)
      return entries == 0 ? unreadable(archive_text(in.get())) : refused(archive_text(in.get()));
    if (++entries > limits.max_entries)
      return refused(fmt::format("more than {} entries", limits.max_entries));

    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw ? raw : "";
    const auto relative = plain_relative(name);
    if (!relative) return refused("unsafe entry name: " + name);
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || type == AE_IFLNK)
      return refused("entry is a link: " + name);
    if (type != AE_IFDIR && type != AE_IFREG) return refused("unsupported entry type: " + name);
    if (relative->empty()) continue;

    // Nothing below `dest` is a link (none is ever written), so plain paths
    // cannot be steered outside it.
    const fs::path at = dest / *relative;
    std::error_code ec;
    fs::create_directories(type == AE_IFDIR ? at : at.parent_path(), ec);
    if (ec) return refused(fmt::format("{}: {}", name, ec.message()));
    if (type == AE_IFDIR) continue;
    if (auto w = write_file(in.get(), at, unpacked, limits, name); !w) return w;
    if ((archive_entry_perm(entry) & 0100) != 0)
      fs::permissions(at, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add, ec);
  }
}

}  // namespace tw::commands::skills
