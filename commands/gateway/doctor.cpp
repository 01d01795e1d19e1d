/*
 * Runs the doctor tool, either to check or to repair, and turns its terminal output into results
 * for the page. Both runs go through the blocking pool and separate three outcomes: the task
 * threw, the run reported an error, or the tool finished with an exit code. Output has its secrets
 * masked before any of it is parsed or emitted. The check run is split into titled sections, each
 * reduced to a status and a short message, while the repair run yields just true or false.
 */
#include "commands/gateway/doctor.h"

#include <chrono>
#include <exception>
#include <optional>

#include "base/deploy_log.h"
#include "base/runtime.h"
#include "base/text.h"
#include "commands/gateway/output.h"
#include "commands/tidewick_sdk/doctor.h"
#include "commands/tidewick_sdk/gateway_settings.h"
#include "commands/tidewick_sdk/phrase_match.h"

namespace tw::commands::gateway {

namespace {

constexpr std::string_view kSectionHeader = "\xE2\x97\x87";   // ◇
constexpr std::string_view kContentBar = "\xE2\x94\x82";      // │
constexpr std::string_view kHorizontal = "\xE2\x94\x80";      // ─
constexpr std::string_view kBoxCorners[] = {"\xE2\x94\x9C",   // ├
                                            "\xE2\x94\x94",   // └
                                            "\xE2\x94\x8C"};  // ┌
// Both limits count bytes, not characters. Cutting at 117 leaves room for the three bytes of the
// ellipsis, so a shortened message also stays within 120.
constexpr std::size_t kMessageLimit = 120;
constexpr std::size_t kMessageCut = 117;

// Removes every repetition at the front, not just one. The result is a view into the caller's text
// and is valid only as long as that text.
std::string_view strip_leading(std::string_view s, std::string_view piece) {
  while (s.starts_with(piece))
    s.remove_prefix(piece.size());
  return s;
}

std::string_view strip_trailing(std::string_view s, std::string_view piece) {
  while (s.ends_with(piece))
    s.remove_suffix(piece.size());
  return s;
}

// The title ends at the first horizontal bar, so "◇  Gateway ────╮" becomes "Gateway". Without a
// bar the whole trimmed rest is the title.
std::string header_title(std::string_view line) {
  std::string_view title = text::trim(strip_leading(line, kSectionHeader));
  title = title.substr(0, title.find(kHorizontal));
  return std::string(text::trim(title));
}

// Takes the first line that is neither a fix hint nor a list item; the result is empty when there
// is no such line.
std::string message_of(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (line.starts_with("Fix") || line.starts_with("-")) continue;
    if (line.size() <= kMessageLimit) return line;
    // Moving the cut back to a character boundary keeps a multi-byte character from being split,
    // so the kept part can be shorter than 117 bytes.
    return line.substr(0, text::floor_char_boundary(line, kMessageCut)) + "\xE2\x80\xA6";  // …
  }
  return {};
}

double seconds_between(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a doctor run on the blocking pool; a run that throws is reported as
// the task's failure (nullopt), with its description in `failure`.
std::optional<Result<sdk::DoctorOutput>> on_blocking_pool(
    Result<sdk::DoctorOutput> (*run)(std::chrono::seconds), std::chrono::seconds limit,
    std::string& failure) {
  try {
    // `get()` makes the caller wait for the run and rethrows its exception here. An error the run
    // returns normally is not caught; it comes back inside the optional.
    return Runtime::shared().run_blocking([run, limit] { return run(limit); }).get();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  return std::nullopt;
}

void emit_lines(EventSink& app, std::string_view output) {
  for (const auto& line : text::split_lines(output)) {
    std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) emit_output_line(app, trimmed);
  }
}

Result<json::Record> run_doctor(AppHandle& app) {
  emit_deploy_log_i18n(app, "正在执行 tidewick doctor --non-interactive ...", "cli.doctor_running");
  auto start = std::chrono::steady_clock::now();
  std::string failure;
  auto ran = on_blocking_pool(&sdk::doctor_check, sdk::kDoctorCheckLimit, failure);
  if (!ran) return err("doctor task panicked: " + failure);

  double elapsed = seconds_between(start);
  std::string secs = fmt::format("{:.1f}", elapsed);
  kCliLog.info("[cli] run_doctor 耗时: {}s", secs);
  emit_deploy_log_i18n(app, "doctor 检查耗时: " + secs + "s", "cli.doctor_elapsed",
                       json::Value{{"elapsed_secs", elapsed}});
  if (!*ran) {
    const std::string& e = ran->error();
    kCliLog.warn("[cli] run_doctor 失败: {}", e);
    emit_deploy_log_i18n(app, "doctor 检查失败: " + e, "cli.doctor_failed",
                         json::Value{{"error", e}});
    return err(e);
  }

  const sdk::DoctorOutput& out = ran->value();
  // The checks and lines reach the page: the Gateway token stays out of them.
  const mask::SecretSet secrets = sdk::platform_secrets();
  // The line break between the two streams keeps the last line of stdout from merging with the
  // first of stderr. Masking the joined text once covers both the parsed checks and the emitted
  // lines.
  std::string combined =
      secrets.apply(text::lossy_utf8(out.stdout_bytes) + "\n" + text::lossy_utf8(out.stderr_bytes));
  // Colour codes have to go first: the parser tests how a line begins, and an escape sequence in
  // front of a symbol would hide it.
  std::vector<DoctorCheck> checks = parse_doctor_sections(text::strip_ansi(combined));
  // The exit code decides only when no section was found. Otherwise the checks speak for
  // themselves, even after a non-zero exit.
  if (checks.empty()) {
    checks.push_back(out.exit_code == 0 ? DoctorCheck{"doctor", "pass", "Check passed"}
                                        : DoctorCheck{"doctor", "fail", "Check failed"});
  }
  emit_lines(app, combined);
  json::Record result = json::Record::array();
  for (const auto& c : checks)
    result.push_back(to_record(c));
  return result;
}

Result<bool> run_doctor_fix(AppHandle& app) {
  emit_deploy_log_i18n(app, "正在执行 tidewick doctor --fix ...", "cli.doctor_fix_running");
  auto start = std::chrono::steady_clock::now();
  std::string failure;
  auto ran = on_blocking_pool(&sdk::doctor_fix, sdk::kDoctorFixLimit, failure);
  if (!ran) return err("doctor --fix task panicked: " + failure);

  kCliLog.info("[cli] run_doctor_fix 耗时: {}s", seconds_since(start));
  if (!*ran) {
    const std::string& e = ran->error();
    kCliLog.warn("[cli] run_doctor_fix 失败: {}", e);
    emit_deploy_log_i18n(app, "doctor --fix 执行失败: " + e, "cli.doctor_fix_failed",
                         json::Value{{"error", e}});
    return err(e);
  }

  const sdk::DoctorOutput& out = ran->value();
  const mask::SecretSet secrets = sdk::platform_secrets();
  std::string err_text = secrets.apply(text::lossy_utf8(out.stderr_bytes));
  // All of stdout is emitted before stderr, so the order in which the tool interleaved them is not
  // kept.
  emit_lines(app, secrets.apply(text::lossy_utf8(out.stdout_bytes)));
  emit_lines(app, err_text);
  // A tool that ran and exited with a non-zero code yields the value false; an error result is
  // kept for a run that gave no output to judge.
  if (out.exit_code != 0) {
    std::string msg = "doctor --fix 退出码非零: " + std::string(text::trim(err_text));
    kCliLog.warn("[cli] {}", msg);
    emit_output_line(app, msg);
    return false;
  }
  emit_deploy_log_i18n(app, "doctor --fix 修复完成 ✅", "cli.doctor_fix_done");
  return true;
}

}  // namespace

json::Record to_record(const DoctorCheck& c) {
  json::Record r;
  r["check"] = c.check;
  r["status"] = c.status;
  r["message"] = c.message;
  return r;
}

// The status rests on all lines of the section, the message on just one, so a failing section can
// show a message that does not name the failure.
DoctorCheck summarize_doctor_lines(std::string_view title, const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  std::string lowered = sdk::lower_for_phrase_search(joined);
  std::string status = "pass";
  // Failure phrases are tested first, so a section with both "skip" and "missing" ends as "fail".
  // A section that matches no phrase, or has no lines, passes.
  if (sdk::contains_any(lowered, {"fix:", "missing", "not present", "not ready", "error", "fail"}))
    status = "fail";
  else if (sdk::contains_any(lowered, {"warn", "skip"}))
    status = "warn";
  return {std::string(title), status, message_of(lines)};
}

// The lines "◇  Config ──╮", "│  Token missing  │" and "├────╯" give one check: title "Config",
// status "fail", message "Token missing". Output without a header gives an empty list, which
// `run_doctor` replaces with a check based on the exit code.
std::vector<DoctorCheck> parse_doctor_sections(std::string_view output) {
  std::vector<DoctorCheck> checks;
  std::optional<std::string> title;
  std::vector<std::string> lines;
  // Must run only while a title is set, because it dereferences `title`; both callers test for
  // that.
  auto close_section = [&] {
    checks.push_back(summarize_doctor_lines(*title, lines));
    lines.clear();
  };
  for (const auto& raw : text::split_lines(output)) {
    std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    // The frame symbols take three bytes each in UTF-8, so a shorter line cannot begin with one.
    if (line.size() > 2) {
      if (line.starts_with(kSectionHeader)) {
        // A new header ends the section before it. For the first header nothing is closed, and
        // `lines` keeps what was gathered so far.
        if (title) close_section();
        title = header_title(line);
        continue;
      }
      bool corner = false;
      for (auto c : kBoxCorners)
        corner = corner || line.starts_with(c);
      // Lines that open with a corner or a junction are frame drawing, and whatever else they hold
      // is dropped.
      if (corner) continue;
      if (line.starts_with(kContentBar)) {
        // Content before the first header belongs to the first section.
        std::string_view content =
            text::trim(strip_trailing(strip_leading(line, kContentBar), kContentBar));
        if (!content.empty()) lines.emplace_back(content);
        continue;
      }
    }
    // Text without a frame counts only after a header; before one it is dropped, unlike bar-framed
    // content.
    if (title) lines.emplace_back(line);
  }
  // The last section has no following header to close it, so it is closed here.
  if (title) close_section();
  return checks;
}

void add_doctor_commands(cmd::CommandTable& table) {
  // `tidewickBin` is accepted for the front end's sake; the doctor run finds
  // the platform's tool itself.
  table.add(
      "run_doctor", cmd::Mode::Async,
      [](std::reference_wrapper<AppHandle> app, const std::optional<std::string>&) {
        return run_doctor(app.get());
      },
      cmd::App{}, cmd::Opt<std::string>("tidewickBin"));
  table.add(
      "run_doctor_fix", cmd::Mode::Async,
      [](std::reference_wrapper<AppHandle> app) { return run_doctor_fix(app.get()); }, cmd::App{});
}

}  // namespace tw::commands::gateway
