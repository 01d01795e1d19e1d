/*
 * Stores one channel's settings in the platform's configuration, after checking the name that
 * becomes their key.
 */
#include "commands/channels/config_writer.h"

#include "commands/channels/log.h"
#include "commands/channels/name_rule.h"
#include "commands/tidewick_sdk/config.h"

namespace tw::commands::channels {

Status write_channel_config(const std::string& channel, json::Value config) {
  kLog.info("[channels] write_channel_config: {}", channel);
  auto name = check_channel_name(channel);
  if (!name) return err(std::string(kInvalidChannelName));
  // The key is the trimmed name, so " abc " and "abc" address the same entry.
  return sdk::edit_platform_config([&](json::Value& doc) -> Result<bool> {
    if (auto set = sdk::set_key_path(doc, {"channels", *name}, std::move(config)); !set)
      return err(set.error());
    return true;
  });
}

}  // namespace tw::commands::channels
