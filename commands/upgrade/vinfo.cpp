/*
 * Carries one update check from the request to a typed reply. check_update_vinfo writes the
 * request as JSON, encrypts and posts it, then decrypts the answer and hands the text to
 * parse_vinfo_response. The reading helpers return a worded problem or nothing, and the parser
 * turns the first problem into a Json failure; the earlier stages fail with other kinds, so a
 * caller can tell where a check stopped. The to_json overloads write the reply back under the key
 * names that read_data reads.
 */
#include "commands/upgrade/vinfo.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <set>

#include "base/http.h"
#include "base/json_strict.h"
#include "commands/upgrade/vinfo_cipher.h"
#include "config/edition.h"

namespace tw::commands::upgrade {

namespace {

using K = UpdateError::Kind;
using json::Node;

// A real reply is a few hundred bytes of Base64.
constexpr std::size_t kVinfoReplyLimit = 1024 * 1024;

// A reading problem, already worded for the detail.
using Problem = std::optional<std::string>;

// An object whose `fields` each occur at most once; keys not among them are
// skipped, repeated or not.
Problem object_problem(const Node& n, std::string_view name,
                       std::initializer_list<std::string_view> fields) {
  if (n.kind != Node::Kind::Object) return json::invalid_type(n, fmt::format("struct {}", name));
  // The set holds views into the node's own keys, so it must not outlive the node. The check
  // matters because find() hands back a single node for a key and would not reveal a repeat.
  std::set<std::string_view> seen;
  for (const auto& [key, value] : n.members) {
    if (std::find(fields.begin(), fields.end(), key) == fields.end()) continue;
    if (!seen.insert(key).second) return fmt::format("duplicate field `{}`", key);
  }
  return std::nullopt;
}

Problem read_i32(const Node& n, std::int32_t& out) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // An integer can arrive as either kind, each with its own member, so both are range-checked
  // before narrowing. 2147483648 passes neither test and gets the "invalid value" wording below,
  // while a string gets the wrong-type wording.
  if (n.kind == Node::Kind::Uint && n.uint_value <= static_cast<std::uint64_t>(hi)) {
    out = static_cast<std::int32_t>(n.uint_value);
    return std::nullopt;
  }
  if (n.kind == Node::Kind::Int && n.int_value >= lo && n.int_value <= hi) {
    out = static_cast<std::int32_t>(n.int_value);
    return std::nullopt;
  }
  if (n.kind == Node::Kind::Uint || n.kind == Node::Kind::Int)
    return fmt::format("invalid value: integer `{}`, expected i32", n.text);
  return json::invalid_type(n, "i32");
}

Problem read_text(const Node& n, std::string& out) {
  if (n.kind != Node::Kind::String) return json::invalid_type(n, "a string");
  out = n.text;
  return std::nullopt;
}

// A missing key keeps the default; a present one must have the exact type
// (null only where the field admits it).
template <typename Read>
Problem field(const Node& object, std::string_view key, Read read) {
  const Node* value = object.find(key);
  if (value == nullptr) return std::nullopt;
  auto problem = read(*value);
  // The key is added here, so readers word only the type or range problem. Problems from
  // object_problem do not pass through here and carry no such ending.
  return problem ? Problem(fmt::format("{} (field `{}`)", *problem, key)) : std::nullopt;
}

Problem read_data(const Node& n, VinfoData& d) {
  // This list must name each key read below: one left out would still be read, but its repeats
  // would go unnoticed.
  if (auto p = object_problem(n, "VinfoData",
                              {"Version_number", "Version_description", "Pubdate", "Download_url",
                               "Download_silent_url", "File_size_int", "available", "md5"}))
    return p;
  // The inner lambda keeps a reference to the member it is given, so it may be used only while d
  // lives.
  const auto text = [](std::string& out) {
    return [&out](const Node& v) { return read_text(v, out); };
  };
  // The braces build the whole list before the loop starts, so each field is read even after one
  // has failed. The problem reported is the first in this order, not in the reply's order, and d
  // may then be partly filled; the caller drops it.
  for (auto p :
       {field(n, "Version_number", text(d.version_number)),
        field(n, "Version_description", text(d.version_description)),
        field(n, "Pubdate", text(d.pubdate)), field(n, "Download_url", text(d.download_url)),
        field(n, "Download_silent_url", text(d.download_silent_url)),
        field(n, "File_size_int",
              [&](const Node& v) -> Problem {
                // Null leaves the size absent, just as a missing key does. The range is the full
                // 64 bits, so no narrowing check is needed, and a negative number fails as a wrong
                // type.
                if (v.kind == Node::Kind::Null) return std::nullopt;
                if (v.kind != Node::Kind::Uint) return json::invalid_type(v, "u64");
                d.file_size = v.uint_value;
                return std::nullopt;
              }),
        field(n, "available", [&](const Node& v) { return read_i32(v, d.available); }),
        field(n, "md5", [&](const Node& v) -> Problem {
          if (v.kind == Node::Kind::Null) return std::nullopt;
          std::string md5;
          if (auto p = read_text(v, md5)) return p;
          d.md5 = std::move(md5);
          return std::nullopt;
        })})
    if (p) return p;
  return std::nullopt;
}

// The cipher code passes OpenSSL a bare pointer to the key, and AES-128 reads 16 bytes from it
// whatever the view's length. A shorter key let through here would be read past its end.
bool usable_key(std::string_view key) {
  if (key.size() != kVinfoKeyLength) return false;
  for (unsigned char c : key)
    if (c > 0x7F) return false;
  return true;
}

}  // namespace

std::string to_json_text(const VinfoRequest& r) {
  json::Record j = json::Record::object();
  j["s"] = r.s;
  j["v"] = r.v;
  j["a"] = r.a;
  j["u"] = r.u;
  j["p"] = r.p;
  j["lang"] = r.lang;
  return json::to_text(j);
}

void to_json(json::Record& j, const VinfoData& d) {
  j = json::Record::object();
  j["Version_number"] = d.version_number;
  j["Version_description"] = d.version_description;
  j["Pubdate"] = d.pubdate;
  j["Download_url"] = d.download_url;
  j["Download_silent_url"] = d.download_silent_url;
  // An absent size is written as null, which read_data accepts as absent, so both directions
  // agree; md5 below works the same way.
  j["File_size_int"] = d.file_size ? json::Record(*d.file_size) : json::Record();
  j["available"] = d.available;
  j["md5"] = d.md5 ? json::Record(*d.md5) : json::Record();
}

void to_json(json::Record& j, const VinfoRawResponse& r) {
  j = json::Record::object();
  j["status"] = r.status;
  j["data"] = r.data ? json::Record(*r.data) : json::Record();
}

UpdateResult<VinfoRawResponse> parse_vinfo_response(std::string_view text) {
  const auto failed = [](std::string message) {
    return update_failure(K::Json, "响应 JSON 解析失败: " + message);
  };
  auto doc = json::parse_strict(text);
  if (!doc) return failed(doc.error().to_string());
  const Node& root = doc.value();
  if (auto p = object_problem(root, "VinfoRawResponse", {"status", "data"})) return failed(*p);
  VinfoRawResponse r;
  const Node* status = root.find("status");
  // Looked up by hand because field() lets a missing key pass.
  if (status == nullptr) return failed("missing field `status`");
  if (auto p = read_i32(*status, r.status)) return failed(*p + " (field `status`)");
  // A missing `data` and a null one both leave r.data empty. An empty object instead gives a
  // VinfoData holding its defaults.
  if (const Node* data = root.find("data"); data != nullptr && data->kind != Node::Kind::Null) {
    VinfoData d;
    if (auto p = read_data(*data, d)) return failed(*p);
    r.data = std::move(d);
  }
  return r;
}

// The time limit is not a build setting here; it stays at VinfoEndpoint's default of 15000 ms.
VinfoEndpoint configured_vinfo_endpoint() {
  return VinfoEndpoint{std::string(edition::kVinfoUrl), std::string(edition::kVinfoKey)};
}

UpdateResult<VinfoRawResponse> check_update_vinfo(const VinfoRequest& request,
                                                  const VinfoEndpoint& endpoint) {
  if (endpoint.url.empty() || !usable_key(endpoint.key)) {
    kVinfoLog.warn("[vinfo] 更新信息服务未配置（地址或密钥缺失）");
    return update_failure(K::NotConfigured);
  }
  const std::string body = to_json_text(request);
  kVinfoLog.info("[vinfo] 请求: url={}, body={}", endpoint.url, body);

  http::Request req;
  req.method = "POST";
  req.url = endpoint.url;
  req.body = vinfo_encrypt(body, endpoint.key);
  req.timeout = endpoint.timeout;
  req.max_redirects = 10;
  req.no_default_content_type = true;
  // The body is wanted only when the head reports success, and it may not exceed the limit. An
  // error can therefore come without a head or after a good one, which the checks below tell
  // apart.
  auto reply = http::fetch_head_first(
      req, [](const http::Response& head) { return head.success(); }, kVinfoReplyLimit);
  if (!reply.head)
    return update_failure(
        K::Network, "请求 vinfo 失败: " + (reply.error ? reply.error->message : std::string()));
  // Must follow the test for a head, since it reads the status from it. A 404 ends here as
  // InvalidResponse, before any error from reading the body is considered.
  if (!reply.head->success())
    return update_failure(K::InvalidResponse,
                          fmt::format("vinfo HTTP 错误: {}", reply.head->status));
  // A good head with an error means the body did not arrive whole, so it is refused before
  // decryption.
  if (reply.error) return update_failure(K::Network, "读取响应失败: " + reply.error->message);

  auto plain = vinfo_decrypt(http::body_text(*reply.head, reply.body), endpoint.key);
  if (!plain) return UpdateResult<VinfoRawResponse>::failure(plain.error());
  kVinfoLog.info("[vinfo] 响应: {}", *plain);
  return parse_vinfo_response(*plain);
}

}  // namespace tw::commands::upgrade
