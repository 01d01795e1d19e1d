/*
 * Answers the skill list command by one of two ways, chosen by whether the query holds any text. A
 * text query is a GET to the REST search with retries, and its errors reach the caller. A blank
 * query is a single POST to the backend's browse endpoint; if that fails in any way, a REST search
 * stands in, and if that fails too the answer is an empty page. Both ways end in the same
 * `SearchResponse`, so the caller need not know which one ran.
 */
#include "commands/skills/search.h"

#include <fmt/format.h>

#include "base/text.h"

namespace tw::commands::skills {

namespace {

constexpr std::uint32_t kSearchRetries = 3;

// The query and the cursor are free text and are percent-encoded, so a "&" or "#" in them cannot
// end the parameter early. For "pdf" and 24 the address ends in "/search?q=pdf&limit=24".
std::string search_url(const BrambleportProvider& provider, std::string_view query,
                       std::uint32_t limit, const std::optional<std::string>& cursor) {
  std::string url = fmt::format("{}/search?q={}&limit={}", provider.base_url(),
                                http::percent_encode(query), limit);
  if (cursor) url += "&cursor=" + http::percent_encode(*cursor);
  return url;
}

Result<SearchResponse> rest_search(const BrambleportProvider& provider, const std::string& query,
                                   std::uint32_t limit, const std::optional<std::string>& cursor) {
  auto reply = get_with_retry(provider, search_url(provider, query, limit, cursor), kSearchRetries);
  if (!reply) return err(reply.error());
  // The status has to be checked before the body: `send_once` reads the body only for a success,
  // so parsing first would report a 404 as a broken result.
  if (!reply->head.success()) return err("搜索请求返回 HTTP " + reply->head.status_text());
  if (reply->body_error) return err("解析搜索结果失败: " + reply->body_error->message);
  auto page = parse_search_response(reply->body);
  if (!page) return err("解析搜索结果失败: " + page.error());
  return page;
}

// Sends once, without retries, because the caller has a fallback for every error returned here.
Result<SearchResponse> browse(const BrambleportProvider& provider, std::uint32_t limit,
                              const std::optional<std::string>& cursor,
                              const BrowseOptions& options) {
  http::Request request = provider.backend_request("POST", provider.endpoints().query_url, true);
  // Added after `backend_request`, which sets the header list afresh.
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = browse_query_body(cursor, options, limit);
  auto reply = send_once(request);
  if (!reply) return err("浏览请求失败: " + reply.error());
  if (!reply->head.success()) return err("浏览请求返回 HTTP " + reply->head.status_text());
  if (reply->body_error) return err("解析浏览结果失败: " + reply->body_error->message);
  auto decoded = parse_query_response(reply->body);
  if (!decoded) return err("解析浏览结果失败: " + decoded.error());
  // A successful HTTP status is not enough: the reply carries its own status text, and `value` is
  // used only when that reads "success" and the value is present.
  if (decoded->status != "success") return err("Convex API 返回非 success 状态");
  if (!decoded->value) return err("浏览结果为空");
  return browse_page_to_response(*decoded->value);
}

}  // namespace

Result<SearchResponse> brambleport_search(const BrambleportProvider& provider,
                                          const std::string& query,
                                          std::optional<std::uint32_t> limit,
                                          const std::optional<std::string>& cursor,
                                          const std::optional<BrowseOptions>& options) {
  // The same page size serves the search, the browse and the fallback.
  const std::uint32_t page_size = limit.value_or(kDefaultPageSize);
  // The trimmed text only decides the way; a search sends the text as typed.
  if (!text::trim(query).empty()) return rest_search(provider, query, page_size, cursor);

  auto page = browse(provider, page_size, cursor, options.value_or(BrowseOptions{}));
  if (page) return page;
  kProviderLog.warn("[SkillMarket] Convex browse failed, falling back to REST: {}", page.error());
  // The fallback lists skills for the word "search", from its first page.
  auto fallback = rest_search(provider, "search", page_size, std::nullopt);
  if (fallback) return fallback;
  // No results and no cursor, so the caller sees an empty last page; the fallback's error is
  // dropped here.
  return SearchResponse{};
}

// The handler keeps its own copy of `provider` and calls it on each command, so registering does
// not build the client. The argument descriptors must stay in the order of the lambda's
// parameters.
void register_search_commands(cmd::CommandTable& table, const ProviderSource& provider) {
  table.add(
      "brambleport_search", cmd::Mode::Async,
      [provider](const std::string& query, std::optional<std::uint32_t> limit,
                 std::optional<std::string> cursor, std::optional<BrowseOptions> options) {
        return brambleport_search(provider(), query, limit, cursor, options);
      },
      cmd::Arg<std::string>("query"), cmd::Opt<std::uint32_t>("limit"),
      cmd::Opt<std::string>("cursor"), cmd::Opt<BrowseOptions>("options"));
}

}  // namespace tw::commands::skills
