/*
 * Installs a skill by running the platform's CLI and, if that reports an error, by downloading the
 * registry's zip and unpacking it into the skills folder. The slug is checked before either route,
 * because it becomes a command argument and a folder name. The zip route streams to a private
 * temporary file under a size cap, unpacks inside the skills folder and replaces the skill's
 * folder last. Failures travel back as error texts, and when both routes fail the caller gets both
 * causes.
 */
#include "commands/skills/install.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "base/runtime.h"
#include "commands/deploy/archive.h"
#include "commands/tidewick_sdk/config.h"
#include "commands/tidewick_sdk/runner.h"
#include "platform/host/files.h"
#include "platform/host/private_temp.h"
#include "platform/host/process.h"

namespace tw::commands::skills {

namespace fs = std::filesystem;

namespace {

// Closes the file on the early returns, where a failed close no longer matters.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Streams the archive into `file`, a new file in a folder of our own.
Status download_archive(const BrambleportProvider& provider, const std::string& url,
                        const fs::path& file, const ZipLimits& limits) {
  std::optional<http::Response> head;
  // The callbacks can only answer true or false, so the reason for a stop is kept here for the
  // code after the transfer.
  std::optional<std::string> stopped;  // why a callback ended the transfer
  std::unique_ptr<std::FILE, FileCloser> out;
  std::uint64_t received = 0;
  const auto on_head = [&](const http::Response& h) {
    head = h;
    // Returning before the file is opened means an error page is never written to disk.
    if (!h.success()) return false;
    // The "x" makes opening fail if the file already exists, so nothing is overwritten.
    out.reset(std::fopen(file.c_str(), "wbx"));
    if (!out) stopped = "创建临时文件失败: " + host::os_error_text(errno);
    return out != nullptr;
  };
  const auto on_chunk = [&](std::string_view chunk) {
    // Counted before writing, so the chunk that crosses the cap is not stored. With the default
    // cap, 67108864 bytes in total pass and one more stops the transfer.
    received += chunk.size();
    if (received > limits.max_download_bytes) {
      stopped = fmt::format("读取下载内容失败: 下载内容超过 {} 字节", limits.max_download_bytes);
      return false;
    }
    if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) == chunk.size()) return true;
    stopped = "写入临时文件失败: " + host::os_error_text(errno);
    return false;
  };
  auto done = http::stream(provider.backend_request("GET", url, false), on_chunk, {}, on_head);
  // The most specific cause is reported first: a bad status, then a callback's own reason, then
  // the transport error. Whether a head arrived tells a request that failed from a body that broke
  // off.
  if (head && !head->success()) return err("下载返回 HTTP " + head->status_text());
  if (stopped) return err(*stopped);
  if (!done && !head) return err("下载请求失败: " + done.error().message);
  if (!done) return err("读取下载内容失败: " + done.error().message);
  // Buffered bytes may reach the disk only at this close, so a full disk can show up here.
  // `release` keeps the deleter from closing the file a second time.
  if (std::fclose(out.release()) != 0)
    return err("写入临时文件失败: " + host::os_error_text(errno));
  return {};
}

// A skill holds folders and plain files only; the unpacker's failures read in
// the install's own words.
const deploy::UnpackRules kSkillZipRules{
    .plain_entries_only = true,
    .words =
        deploy::UnpackRules::Words{"打开 zip 文件失败: ", "解析 zip 文件失败: ", "解压 zip 失败: "},
};

// The link itself is looked at, not its target, so a dangling link still counts as present.
bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

bool is_plain_slug(std::string_view slug) {
  if (slug.empty() || slug == "." || slug == ".." || slug.front() == '-') return false;
  // `unsigned char` keeps the bytes of non-ASCII letters at 0x80 and above; as signed values they
  // would fall below 0x20 and be refused. So "my-skill" and non-ASCII names pass, while "a/b" and
  // "-g" do not.
  for (unsigned char c : slug) {
    if (c < 0x20) return false;
    if (std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

Result<fs::path> skills_dir() {
  auto config_dir = sdk::platform_config_dir();
  if (!config_dir) return err(config_dir.error());
  fs::path workspace = *config_dir / "workspace";
  // An unreadable configuration, or a workspace that is not a string, is no error: the default
  // folder stays in use.
  if (auto config = sdk::read_platform_config()) {
    const json::Value* configured =
        sdk::find_key_path(*config, {"agents", "defaults", "workspace"});
    if (configured && configured->is_string()) workspace = configured->get<std::string>();
  }
  fs::path dir = workspace / "skills";
  // Folders made here are private, like the configuration folder they may sit in.
  if (auto made = host::make_directories(dir); !made)
    return err("创建 skills 目录失败: " + made.error().text);
  return dir;
}

// The slug is checked before it is joined to a path. Asking can create the skills folder, because
// `skills_dir` makes it when missing.
bool is_skill_installed(const std::string& slug) {
  if (!is_plain_slug(slug)) return false;
  auto dir = skills_dir();
  if (!dir) return false;
  return taken(*dir / slug / "SKILL.md");
}

Result<std::string> install_skill_via_cli(const std::string& slug) {
  return sdk::run_cmd({"skills", "install", slug});
}

Result<std::string> install_skill_from_zip(const BrambleportProvider& provider,
                                           const std::string& slug, const ZipLimits& limits) {
  auto dir = skills_dir();
  if (!dir) return err(dir.error());
  const fs::path target = *dir / slug;
  const std::string url = provider.endpoints().download_url + "?slug=" + http::percent_encode(slug);
  kProviderLog.info("[Brambleport] 开始下载 skill zip: {}", url);

  // A folder nobody else can enter holds the archive: its name cannot be
  // guessed or planted in the shared temporary folder.
  auto temp = host::make_private_temp_dir("brambleport_skill-");
  if (!temp) return err("创建临时文件失败: " + temp.error().text);
  const fs::path archive = temp->path() / ("brambleport_skill_" + slug + ".zip");
  if (auto got = download_archive(provider, url, archive, limits); !got) return err(got.error());

  // The size is only for the log; if it cannot be read, 0 is shown and the install goes on.
  std::error_code ec;
  const auto size = fs::file_size(archive, ec);
  kProviderLog.info("[Brambleport] 下载完成，大小 {} 字节，开始解压到 {}", ec ? 0 : size,
                    target.string());

  // Unpacked beside the skill's folder and swapped in whole, so a failure
  // keeps the old skill and a link in its place is replaced, never followed.
  deploy::UnpackLimits caps;
  caps.max_total_bytes = limits.max_unpacked_bytes;
  caps.max_entries = limits.max_entries;
  auto staged =
      deploy::unpack_archive(archive, deploy::ArchiveKind::Zip, *dir, caps, kSkillZipRules);
  if (!staged) return err(staged.error());
  // Looked up before the swap, since afterwards the folder exists either way; it only picks the
  // wording of the error.
  const bool replacing = taken(target);
  if (auto placed = staged->replace(slug, 0755); !placed)
    return err((replacing ? "清理已有 skill 目录失败: " : "创建 skill 目录失败: ") +
               placed.error());

  kProviderLog.info("[Brambleport] Skill '{}' 安装完成: {}", slug, target.string());
  return target.string();
}

// Only an error returned by `cli` leads to the zip route; an exception from the worker ends the
// install.
Result<std::string> install_skill(const BrambleportProvider& provider, const std::string& slug,
                                  const CliInstall& cli, const ZipLimits& limits) {
  if (!is_plain_slug(slug)) return err("无效的 skill 标识: " + slug);
  Result<std::string> via_cli = err("");
  try {
    // `cli` can be captured by reference because `get` waits for the worker before this function
    // returns.
    via_cli = Runtime::shared().run_blocking([&cli, slug] { return cli(slug); }).get();
  } catch (const std::exception& e) {
    return err(std::string("CLI 执行线程异常: ") + e.what());
  } catch (...) {
    return err("CLI 执行线程异常: unknown failure");
  }
  if (via_cli) {
    kRegistryLog.info("[Brambleport] Skill '{}' 通过 CLI 安装成功", slug);
    return std::string("cli");
  }
  kRegistryLog.warn("[Brambleport] CLI 安装失败: {}，尝试 zip 下载降级", via_cli.error());
  auto via_zip = install_skill_from_zip(provider, slug, limits);
  if (!via_zip)
    return err("CLI 安装失败: " + via_cli.error() + "；zip 下载安装也失败: " + via_zip.error());
  kRegistryLog.info("[Brambleport] Skill '{}' 通过 zip 下载安装成功: {}", slug, *via_zip);
  return std::string("download");
}

void register_install_commands(cmd::CommandTable& table, const ProviderSource& provider) {
  table.add(
      "install_skill", cmd::Mode::Async,
      [provider](const std::string& slug) { return install_skill(provider(), slug); },
      cmd::Arg<std::string>("slug"));
  // This command needs no provider: it looks only at the local disk, and runs through
  // `add_blocking` for that reason.
  table.add_blocking("is_skill_installed", cmd::Mode::Sync, is_skill_installed,
                     cmd::Arg<std::string>("slug"));
}

}  // namespace tw::commands::skills
