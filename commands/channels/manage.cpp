/*
 * Turns the page's channel requests into calls of the platform's tool. Adding and removing stream
 * their progress through the event sink, logs are fetched directly, and login is handed to a
 * terminal. `add_channel` and `remove_channel` wrap the plain routines in log lines, so a refused
 * name is logged as a failure too.
 */
#include "commands/channels/manage.h"

#include "commands/channels/log.h"
#include "commands/channels/name_rule.h"
#include "commands/tidewick_sdk/command_line.h"
#include "commands/tidewick_sdk/runner.h"
#include "commands/tidewick_sdk/terminal.h"

namespace tw::commands::channels {

namespace {

// Every flag element that is not an option is a value, and values include
// bot tokens and application secrets.
sdk::MaskSet flag_values(const std::vector<std::string>& flags) {
  // For {"--token", "abc"} the set holds "abc" alone, so the option's name stays readable in the
  // logs.
  sdk::MaskSet values;
  for (const auto& f : flags)
    if (f.rfind("--", 0) != 0) values.add(f);
  return values;
}

}  // namespace

Result<std::string> channels_add(EventSink& events, const std::string& channel,
                                 const std::vector<std::string>& flags) {
  // Checked before the argument list is built, since the tool would read "-x" as an option.
  if (looks_like_option(channel)) return err(std::string(kInvalidChannelName));
  std::vector<std::string> args = {"channels", "add", "--channel", channel};
  args.insert(args.end(), flags.begin(), flags.end());
  return sdk::run_cmd_with_logs(events, args, flag_values(flags));
}

Result<std::string> channels_remove(EventSink& events, const std::string& channel) {
  if (looks_like_option(channel)) return err(std::string(kInvalidChannelName));
  return sdk::run_cmd_with_logs(events, {"channels", "remove", "--channel", channel, "--delete"});
}

Result<std::string> add_channel(EventSink& events, const std::string& channel,
                                const std::vector<std::string>& flags) {
  return logged_run("add_channel", channel, [&] { return channels_add(events, channel, flags); });
}

Result<bool> remove_channel(EventSink& events, const std::string& channel) {
  auto removed =
      logged_run("remove_channel", channel, [&] { return channels_remove(events, channel); });
  // The tool's output is dropped here; the page learns only that the removal succeeded.
  if (!removed) return err(removed.error());
  return true;
}

Result<std::string> get_channel_logs(const std::string& channel,
                                     std::optional<std::uint32_t> lines) {
  if (looks_like_option(channel)) return err(std::string(kInvalidChannelName));
  return sdk::channel_logs(channel, lines);
}

// Stricter than the other routines, because the name is joined into a shell command line instead
// of being passed as a separate argument.
Status launch_channel_login(const std::string& channel) {
  auto name = check_channel_name(channel);
  if (!name) {
    if (name.error() == NameProblem::Empty) return err("channel name is required");
    return err(std::string(kInvalidChannelName));
  }
  // The name rule permits "-" anywhere, so "-x" gets this far. Testing the trimmed name catches "
  // -x" as well.
  if (looks_like_option(*name)) return err(std::string(kInvalidChannelName));
  // The name holds only letters, digits, "-" and "_", so it is one word of
  // the shell command line as it stands.
  return sdk::launch_terminal_with_command(std::string(sdk::kPlatformProgram) +
                                           " channels login --channel " + *name);
}

}  // namespace tw::commands::channels
