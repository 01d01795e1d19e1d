#include "commands/token/commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "commands/token/auto_configure.h"
#include "commands/token/balance.h"
#include "commands/token/fragment_merge.h"
#include "commands/token/health.h"
#include "commands/token/stored_token.h"
#include "commands/token/user_token.h"

namespace tw::commands::token {

using cmd::Arg;
using cmd::Mode;
using cmd::Opt;
using OptId = std::optional<std::int64_t>;

void register_commands(cmd::CommandTable& t) {
  t.add("token_has_stored_token", Mode::Sync, [] { return json::Value(token_has_stored_token()); });
  t.add(
      "token_save_token", Mode::Sync,
      [](const std::string& token, OptId user_id) {
        return token_save_token(TokenSession::shared(), token, user_id);
      },
      Arg<std::string>("token"), Opt<std::int64_t>("userId"));
  t.add("token_clear_token", Mode::Sync, [] { return token_clear_token(TokenSession::shared()); });

  t.add(
      "token_fetch_user_token", Mode::Async,
      [](std::string user_token, std::string pcid, OptId member_id, OptId device_id) {
        return token_fetch_user_token(
            TokenSession::shared(), {std::move(user_token), std::move(pcid), member_id, device_id});
      },
      Arg<std::string>("userToken"), Arg<std::string>("pcid"), Opt<std::int64_t>("memberId"),
      Opt<std::int64_t>("deviceId"));
  t.add("token_check_bridge_health", Mode::Async,
        [] { return json::Value(token_check_bridge_health()); });
  t.add(
      "token_merge_fragment", Mode::Async,
      [](std::int64_t source, std::int64_t target, std::int64_t member_id) {
        return token_merge_fragment(TokenSession::shared(), CurrentTokenCache::shared(),
                                    {source, target, member_id});
      },
      Arg<std::int64_t>("sourceTokenId"), Arg<std::int64_t>("targetTokenId"),
      Arg<std::int64_t>("memberId"));

  t.add("token_get_balance", Mode::Async,
        [] { return token_get_balance(TokenSession::shared(), CurrentTokenCache::shared()); });
  t.add(
      "token_refresh_current_token", Mode::Async,
      [](std::int64_t member_id) {
        return token_refresh_current_token(TokenSession::shared(), member_id);
      },
      Arg<std::int64_t>("memberId"));

  t.add(
      "platform_auto_configure", Mode::Async,
      [](std::string user_token, std::string pcid, OptId member_id, OptId device_id) {
        return run_platform_auto_configure(
            TokenSession::shared(), CurrentTokenCache::shared(),
            {std::move(user_token), std::move(pcid), member_id, device_id});
      },
      Arg<std::string>("userToken"), Arg<std::string>("pcid"), Opt<std::int64_t>("memberId"),
      Opt<std::int64_t>("deviceId"));
}

}  // namespace tw::commands::token
