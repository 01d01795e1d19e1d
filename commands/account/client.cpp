/*
 * Asks the account service for a user's base information or for this machine's device record. Both
 * calls extend a common JSON body, send it through one POST helper and then judge the decoded
 * envelope by its result code, where 1 means success. Transport and decoding failures come back
 * from the helper as error texts, which the callers pass on unchanged. A success code still needs
 * a data field, otherwise the caller gets an error.
 */
#include "commands/account/client.h"

#include "base/json.h"
#include "commands/account/service.h"
#include "commands/channels/union_id.h"
#include "platform/host/app_identity.h"

namespace tw::commands::account {

namespace {

// No envelope comes near this; a longer body is cut and fails to decode.
constexpr std::size_t kReplyLimit = 16 << 20;

// The body's keys come out in ascending order, as the service expects them.
json::Value common_body(const std::string& pcid) {
  // Holds what both requests share; the callers add their own keys to the returned object before
  // it is posted.
  return json::Value{{"app_id", kAppId},
                     {"pcid", pcid},
                     {"union_id", channels::get_union_id()},
                     {"version", std::string(host::app_version())}};
}

// Sends the POST and decodes its reply with `decode`; the HTTP status does
// not matter as long as the body is an envelope.
template <typename Decode>
auto post(const PassportClient& client, const std::string& url, const json::Value& body,
          Decode decode) -> decltype(decode(std::string_view())) {
  http::Request r;
  r.method = "POST";
  r.url = url;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = json::to_text(body);
  r.connect_timeout = client.connect_timeout;
  r.timeout = client.timeout;
  r.user_agent = client.user_agent;
  // The predicate accepts every head, so the body of an error status is read too and its envelope
  // can explain the failure.
  auto reply =
      http::fetch_head_first(r, [](const http::Response&) { return true; }, kReplyLimit);
  // The head is tested first because a reply without one carries an error as well. In the other
  // order, a failed connection would be reported as a reply that could not be parsed.
  if (!reply.head) return err("Network request failed: " + reply.error.value().message);
  if (reply.error) return err("Failed to parse response: " + reply.error->message);
  auto decoded = decode(reply.body);
  if (!decoded) return err("Failed to parse response: " + decoded.error());
  return decoded;
}

// A missing message leaves a gap and not a failure; the code that follows it in the error text
// still identifies the case.
std::string message_of(const std::optional<std::string>& m) {
  return m.value_or("");
}

}  // namespace

PassportClient passport_http_client() {
  PassportClient c;
  c.user_agent = "Tidewick/" + std::string(host::app_version());
  return c;
}

Result<UserBaseInfo> get_base_info(const PassportClient& client, const std::string& base,
                                   const std::string& pcid, const std::string& user_token) {
  kMemberLog.info("[member] get_base_info called");
  json::Value body = common_body(pcid);
  // The same id goes out twice, as the plain "pcid" of the common body and as a one-element array
  // here.
  body["lspcid"] = json::Value::array({pcid});
  body["user_token"] = user_token;
  auto reply = post(client, base + "/user/getBaseInfo", body, decode_base_info_reply);
  if (!reply) return err(reply.error());
  switch (reply->result) {
    case -2000:
      kMemberLog.warn("[member] get_base_info: invalid app_id");
      return err("Invalid app_id");
    case -1000:
      kMemberLog.warn("[member] get_base_info: token expired");
      return err("Not logged in or token expired");
    case 1:
      // Logged before the data check, so a success without data shows member_id 0 here and then
      // returns an error.
      kMemberLog.info("[member] get_base_info ok, member_id={}",
                      reply->data ? reply->data->member_id : 0);
      if (!reply->data) return err("Missing 'data' field in response");
      return std::move(*reply->data);
    default:
      return err("Failed to get user info: " + message_of(reply->message) +
                 " (code=" + std::to_string(reply->result) + ")");
  }
}

Result<DeviceInfo> get_client_device_id(const PassportClient& client, const std::string& base,
                                        const std::string& pcid,
                                        const std::optional<std::string>& user_token) {
  // Logs the length of the id and the presence of a token, not their values.
  kMemberLog.info("[member] get_client_device_id called, pcid_len={}, has_token={}", pcid.size(),
                  user_token.has_value());
  json::Value body = common_body(pcid);
  body["product_name"] = std::string(kProductName);
  // An absent and an empty token are treated alike: the key is left out of the body instead of
  // being sent empty.
  if (user_token && !user_token->empty()) body["user_token"] = *user_token;
  auto reply = post(client, base + "/user/getClientDeviceId", body, decode_device_reply);
  if (!reply) return err(reply.error());
  // No code has its own text here, unlike in get_base_info: -2000 simply ends up as
  // "(code=-2000)".
  if (reply->result != 1) {
    kMemberLog.warn("[member] get_client_device_id failed: code={}, msg={}", reply->result,
                    message_of(reply->message));
    return err("Failed to get device ID: " + message_of(reply->message) +
               " (code=" + std::to_string(reply->result) + ")");
  }
  kMemberLog.info("[member] get_client_device_id ok, member_id={}",
                  reply->data ? reply->data->member_id : 0);
  if (!reply->data) return err("Missing 'data' field in response");
  return std::move(*reply->data);
}

}  // namespace tw::commands::account
