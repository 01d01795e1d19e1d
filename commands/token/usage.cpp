/*
 * Looks up the stored key and asks the gateway for one page of its log; without a key no request
 * is made.
 */
#include "commands/token/usage.h"

#include "commands/token/bridge.h"
#include "commands/token/storage.h"

namespace tw::commands::token {

Result<json::Value> token_get_usage(TokenSession& session, std::int32_t page,
                                    const std::optional<std::string>& model) {
  auto key = stored_newapi_token();
  if (!key) return err(key.error());
  const TokenHttpClient client = token_http_client();
  std::string path = "/api/log/self?p=" + std::to_string(page);
  // Encoding keeps a model such as "a&b" inside its parameter, as "a%26b". An empty model still
  // adds the parameter, with no value.
  if (model) path += "&model_name=" + http::percent_encode(*model);
  return json_reply(client.send(gateway_get(client, path, *key, session)),
                    {"请求失败", "获取用量日志失败", "解析响应失败"});
}

}  // namespace tw::commands::token
