/*
 * Turns a program name and its arguments into a process request, and into masked text for logs.
 * Both paths tell the same three cases apart: the platform's tool, a script known by its ending,
 * and another program run directly. The text path goes through masked_arguments before it quotes
 * anything, while the request carries the arguments unmasked. build_command and prepare_command
 * share make_command and differ only in whether they pass a mask set, which is also what turns
 * logging on.
 */
#include "commands/tidewick_sdk/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/log.h"
#include "commands/tidewick_sdk/discovery.h"
#include "commands/tidewick_sdk/log_targets.h"

namespace tw::sdk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMask = mask::kHidden;
constexpr std::string_view kFallbackNode = "node";
constexpr std::string_view kNoEntryScript = "未找到已部署的 tidewick 入口 (node 与 tidewick.mjs)";

bool ends_with(std::string_view s, std::string_view tail) {
  // The length test must come first: for a text shorter than the tail the unsigned subtraction
  // would wrap around and substr would throw.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_script(std::string_view program) {
  return ends_with(program, ".mjs") || ends_with(program, ".js");
}

std::string quoted_path(const fs::path& p) {
  return "\"" + text::lossy_utf8(p.string()) + "\"";
}

// The Node.js that runs a script given by name: the deployed one, else the
// one on PATH, else plain "node".
std::string script_node() {
  if (auto dir = find_deployed_node_dir()) {
    fs::path exe = node_executable_in(*dir, host::current_profile());
    std::error_code ec;
    // With the error code overload a path that cannot be examined counts as absent, so the search
    // moves on to PATH instead of throwing.
    if (fs::exists(exe, ec)) return exe.string();
  }
  if (auto on_path = find_node_in_path()) return on_path->string();
  return std::string(kFallbackNode);
}

// A text written the way a debug print writes a string: quoted, with
// backslash, quote and control characters escaped.
std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

bool is_credential_option(std::string_view arg) {
  if (arg.substr(0, 2) != "--") return false;
  std::string_view name = arg.substr(2);
  // Only the name is tested, never the value: "--token=abc" is judged by "token". Without "=",
  // find gives npos and substr keeps the whole rest.
  return mask::names_credential(name.substr(0, name.find('=')));
}

MaskSet credentials_in(const std::vector<std::string>& args) {
  MaskSet found;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!is_credential_option(args[i])) continue;
    // The first "=" splits the argument, so "--token=a=b" yields "a=b". Without one the next
    // argument is the value and the index skips it, so a value that itself looks like an option is
    // not read as one. An option at the very end adds nothing.
    if (auto eq = args[i].find('='); eq != std::string::npos)
      found.add(std::string_view(args[i]).substr(eq + 1));
    else if (i + 1 < args.size())
      found.add(args[++i]);
  }
  return found;
}

std::vector<std::string> masked_arguments(const std::vector<std::string>& args,
                                          const MaskSet& extra) {
  std::vector<std::string> out;
  out.reserve(args.size());
  bool value_next = false;
  for (const auto& a : args) {
    // This test comes before the others because the argument after a bare credential option is a
    // value whatever it looks like. In "--token", "--key", "x" the second is masked and, being a
    // value, does not cause "x" to be masked in turn; credentials_in pairs them the same way.
    if (value_next) {
      out.emplace_back(kMask);
    } else if (is_credential_option(a) && a.find('=') != std::string::npos) {
      out.push_back(a.substr(0, a.find('=') + 1) + std::string(kMask));
    } else {
      out.push_back(extra.apply(a));
    }
    // "--token=value" carries its own value; "--token value" takes the next one.
    value_next = !value_next && is_credential_option(a) && a.find('=') == std::string::npos;
  }
  return out;
}

std::string quote_argument(std::string_view arg) {
  // An empty argument has to go through the escaping to become a pair of quotes; left bare it
  // would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  return escape_windows_argument(arg, true);
}

std::string escape_windows_argument(std::string_view arg, bool wrap) {
  std::string out = wrap ? "\"" : "";
  std::size_t backslashes = 0;
  for (char c : arg) {
    // Backslashes are held back and counted, since how many to write depends on the character that
    // ends the run.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Twice the run keeps the backslashes literal and one more escapes the quote: a\"b has a run
      // of 1, so 3 backslashes are written before the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Without wrapping no quote follows the text, so the final run is written as it stands.
  if (!wrap) return out.append(backslashes, '\\');
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string format_command_line(std::string_view program, const std::vector<std::string>& args,
                                const MaskSet& extra_masks) {
  std::string line;
  if (program == kPlatformProgram) {
    if (auto found = resolve_node_and_entry()) {
      line = quoted_path(found->node) + " " + std::string(kNodeQuietFlag) + " " +
             quoted_path(found->entry);
    } else {
      line = std::string(kFallbackNode) + " " + std::string(kNodeQuietFlag) + " " +
             std::string(kPlatformProgram);
    }
  } else if (is_script(program)) {
    line = quoted_path(script_node()) + " " + std::string(kNodeQuietFlag) + " " +
           quoted_path(std::string(program));
  } else {
    line = "\"" + std::string(program) + "\"";
  }
  // Masking works on the raw arguments, before quoting; a secret holding a quote or backslash
  // would no longer match its escaped form.
  for (const auto& a : masked_arguments(args, extra_masks)) {
    line += ' ';
    line += a == kMask ? std::string(kMask) : quote_argument(a);
  }
  return line;
}

std::string format_argument_list(const std::vector<std::string>& args, const MaskSet& extra_masks) {
  std::string out = "[";
  bool first = true;
  for (const auto& a : masked_arguments(args, extra_masks)) {
    if (!first) out += ", ";
    first = false;
    out += debug_quote(a);
  }
  return out + "]";
}

namespace {

// `log_masks` null: nothing is logged.
host::SpawnRequest make_command(std::string_view program, const std::vector<std::string>& args,
                                const MaskSet* log_masks) {
  std::string path_value = build_path_env();
  // The pointer is dereferenced only under this flag, so a null mask set is valid here.
  const bool logged = log_masks != nullptr;
  if (logged)
    kRunnerLog.debug("[runner] build_command: bin={}, args={}", debug_quote(program),
                     format_argument_list(args, *log_masks));
  host::SpawnRequest req;
  if (program == kPlatformProgram) {
    if (auto found = resolve_node_and_entry()) {
      if (logged)
        kRunnerLog.info("[runner] 使用已部署的 tidewick 入口: node={}, mjs={}",
                        text::lossy_utf8(found->node.string()),
                        text::lossy_utf8(found->entry.string()));
      req.program = found->node.string();
      req.args = {std::string(kNodeQuietFlag), found->entry.string()};
    } else {
      if (logged)
        kRunnerLog.warn("[runner] 未找到已部署的 tidewick 入口，回退到系统 node + tidewick");
      req.program = std::string(kFallbackNode);
      req.args = {std::string(kNodeQuietFlag), std::string(kPlatformProgram)};
      // Node.js would take "tidewick" from the working folder, whatever file
      // of that name happens to lie there: this call does not start.
      req.refusal = std::string(kNoEntryScript);
    }
  } else if (is_script(program)) {
    std::string node = script_node();
    if (logged) kRunnerLog.debug("[runner] JS 脚本模式: node={}, script={}", node, program);
    req.program = node;
    req.args = {std::string(kNodeQuietFlag), std::string(program)};
  } else {
    if (logged) kRunnerLog.debug("[runner] 直接执行: bin={}", program);
    req.program = std::string(program);
  }
  // The caller's arguments follow the quiet flag and the script, because Node.js takes options
  // before the script as its own and passes later ones to the script. They are the real values,
  // not the masked ones.
  req.args.insert(req.args.end(), args.begin(), args.end());
  req.env = host::environment_with_path(path_value);
  return req;
}

}  // namespace

host::SpawnRequest build_command(std::string_view program, const std::vector<std::string>& args,
                                 const MaskSet& log_masks) {
  return make_command(program, args, &log_masks);
}

host::SpawnRequest prepare_command(std::string_view program, const std::vector<std::string>& args) {
  return make_command(program, args, nullptr);
}

}  // namespace tw::sdk
