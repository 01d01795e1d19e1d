/*
 * Binds command names to the functions of this family, together with the argument names the caller
 * must use. Each handler is a thin adapter that supplies the process-wide session, cache or chat
 * client where the function needs one and forwards the arguments. The functions take those shared
 * objects as parameters, so this is where the running program's instances are chosen. Handlers
 * that work with the current-token cache are given the same one, which lets a change made by one
 * command be seen by another.
 */
#include "commands/token/commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "commands/token/auto_configure.h"
#include "commands/token/balance.h"
#include "commands/token/chat.h"
#include "commands/token/fragment_merge.h"
#include "commands/token/health.h"
#include "commands/token/models.h"
#include "commands/token/purchases.h"
#include "commands/token/stored_token.h"
#include "commands/token/usage.h"
#include "commands/token/user_token.h"

namespace tw::commands::token {

using cmd::App;
using cmd::Arg;
using cmd::Mode;
using cmd::Opt;
using OptId = std::optional<std::int64_t>;
using OptText = std::optional<std::string>;

// The argument descriptors follow the order of the handler's parameters, and an Opt pairs with a
// std::optional parameter. Reordering one list means reordering the other; where neighbours share
// a type, the compiler would not notice a mix-up.
void register_commands(cmd::CommandTable& t) {
  t.add_blocking("token_has_stored_token", Mode::Sync,
                 [] { return json::Value(token_has_stored_token()); });
  // The user id may be left out, and the token may not.
  t.add_blocking(
      "token_save_token", Mode::Sync,
      [](const std::string& token, OptId user_id) {
        return token_save_token(TokenSession::shared(), token, user_id);
      },
      Arg<std::string>("token"), Opt<std::int64_t>("userId"));
  t.add_blocking("token_clear_token", Mode::Sync,
                 [] { return token_clear_token(TokenSession::shared()); });

  // The strings are taken by value so that they can be moved into the request. Its fields are
  // filled by position, and the two ids have the same type, so their order here matters.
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
  // The three ids are all 64-bit integers filled in by position: source, target, member. Swapping
  // source and target would still compile. The cache is handed over because a merge changes what
  // the member's cached reply would say.
  t.add(
      "token_merge_fragment", Mode::Async,
      [](std::int64_t source, std::int64_t target, std::int64_t member_id) {
        return token_merge_fragment(TokenSession::shared(), CurrentTokenCache::shared(),
                                    {source, target, member_id});
      },
      Arg<std::int64_t>("sourceTokenId"), Arg<std::int64_t>("targetTokenId"),
      Arg<std::int64_t>("memberId"));

  // Takes no arguments, as the member comes from the session or the stored record.
  t.add("token_get_balance", Mode::Async,
        [] { return token_get_balance(TokenSession::shared(), CurrentTokenCache::shared()); });
  // No cache is passed, so this command goes to the bridge each time, even right after a balance
  // read.
  t.add(
      "token_refresh_current_token", Mode::Async,
      [](std::int64_t member_id) {
        return token_refresh_current_token(TokenSession::shared(), member_id);
      },
      Arg<std::int64_t>("memberId"));

  // Takes the same four arguments as token_fetch_user_token, plus the shared cache, so a
  // current-token reply fetched moments earlier can be reused.
  t.add(
      "platform_auto_configure", Mode::Async,
      [](std::string user_token, std::string pcid, OptId member_id, OptId device_id) {
        return run_platform_auto_configure(
            TokenSession::shared(), CurrentTokenCache::shared(),
            {std::move(user_token), std::move(pcid), member_id, device_id});
      },
      Arg<std::string>("userToken"), Arg<std::string>("pcid"), Opt<std::int64_t>("memberId"),
      Opt<std::int64_t>("deviceId"));

  t.add("token_get_models", Mode::Async, [] { return token_get_models(TokenSession::shared()); });
  // The page is a 32-bit integer, unlike the ids, and is required; the model may be left out.
  t.add(
      "token_get_usage", Mode::Async,
      [](std::int32_t page, const OptText& model) {
        return token_get_usage(TokenSession::shared(), page, model);
      },
      Arg<std::int32_t>("page"), Opt<std::string>("model"));
  // The application handle comes from App{} and not from the caller's arguments. It serves as the
  // event sink through which the answer is streamed, while the command's own result only tells
  // success or failure.
  t.add(
      "token_chat", Mode::Async,
      [](std::reference_wrapper<AppHandle> app, const json::Value& body,
         const std::string& request_id) {
        return token_chat(app.get(), chat_http_client(), body, request_id);
      },
      App{}, Arg<json::Value>("body"), Arg<std::string>("requestId"));

  // Here deviceId is text, whereas the commands that take a user token expect an integer under the
  // same name.
  t.add(
      "token_get_purchase_history", Mode::Async,
      [](OptId member_id, const OptText& device_id) {
        return token_get_purchase_history(TokenSession::shared(), member_id, device_id);
      },
      Opt<std::int64_t>("memberId"), Opt<std::string>("deviceId"));
  // Works without the session, so the member id must be given by the caller.
  t.add(
      "token_reconcile_verify_order", Mode::Async,
      [](std::int64_t member_id, const std::string& order_number) {
        return token_reconcile_verify_order(member_id, order_number);
      },
      Arg<std::int64_t>("memberId"), Arg<std::string>("orderNumber"));
}

}  // namespace tw::commands::token
