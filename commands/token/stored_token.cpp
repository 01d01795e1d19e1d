#include "commands/token/stored_token.h"

#include "commands/tidewick_sdk/config.h"
#include "commands/tidewick_sdk/provider_writer.h"
#include "commands/token/log_target.h"
#include "commands/token/storage.h"

namespace tw::commands::token {

bool token_has_stored_token() {
  return stored_newapi_token().ok();
}

Status token_save_token(TokenSession& session, const std::string& token,
                        std::optional<std::int64_t> user_id) {
  TokenStorage stored = load_token_storage();
  stored.newapi_token = token;
  if (user_id) stored.user_id = user_id;
  if (auto saved = save_token_storage(stored); !saved) return saved;
  if (user_id) session.with([&](SessionFields& f) { f.user_id = user_id; });
  return {};
}

Status token_clear_token(TokenSession& session) {
  if (auto saved = save_token_storage(TokenStorage{}); !saved) return saved;
  session.reset();
  // The edit runs only on a configuration that exists and could be read
  // (none is made for it); after it ran, a failure is the write's.
  bool removed = false;
  auto edited = sdk::edit_existing_platform_config([&](json::Value& doc) -> Result<bool> {
    removed = sdk::remove_provider_config(doc, sdk::kBuiltinProvider);
    return removed;
  });
  if (!edited && removed)
    kTokenLog.warn("[token_clear_token] 清除 builtin-platform 配置失败: {}", edited.error());
  return {};
}

}  // namespace tw::commands::token
