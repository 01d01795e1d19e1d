/*
 * Fetches one skill from the registry, either as a detail record or as the text of its SKILL.md,
 * and offers both as commands. Both build the same skill address, get it with retries, and rule
 * out a failed request, a bad status and a body error, in that order, before the body is used.
 */
#include "commands/skills/detail.h"

#include "base/text.h"

namespace tw::commands::skills {

namespace {

constexpr std::uint32_t kDetailRetries = 3;

std::string skill_url(const BrambleportProvider& provider, const std::string& slug) {
  return provider.base_url() + "/skills/" + http::percent_encode(slug);
}

}  // namespace

// `slug` goes on to the builder too, which needs it for the page link and for a reply that holds
// no skill.
Result<SkillDetail> brambleport_get_detail(const BrambleportProvider& provider,
                                           const std::string& slug) {
  auto reply = get_with_retry(provider, skill_url(provider, slug), kDetailRetries);
  if (!reply) return err(reply.error());
  if (!reply->head.success()) return err("获取详情返回 HTTP " + reply->head.status_text());
  if (reply->body_error) return err("解析详情失败: " + reply->body_error->message);
  auto parsed = parse_detail_response(reply->body);
  if (!parsed) return err("解析详情失败: " + parsed.error());
  return build_skill_detail(*parsed, slug, provider.endpoints().site_origin);
}

Result<std::string> brambleport_get_readme(const BrambleportProvider& provider,
                                           const std::string& slug) {
  auto reply =
      get_with_retry(provider, skill_url(provider, slug) + "/file?path=SKILL.md", kDetailRetries);
  if (!reply) return err(reply.error());
  if (!reply->head.success()) return err("获取 SKILL.md 返回 HTTP " + reply->head.status_text());
  if (reply->body_error) return err("读取响应失败: " + reply->body_error->message);
  return strip_front_matter(http::body_text(reply->head, reply->body));
}

std::string strip_front_matter(std::string_view text) {
  // Leading white space is looked past, not removed, unless a block follows.
  const std::string_view trimmed = text::trim(text);
  const std::string_view t =
      trimmed.empty() ? std::string_view{} : text.substr(trimmed.data() - text.data());
  if (t.substr(0, 3) != "---") return std::string(text);
  // The search starts right after the opening dashes, so a block with no lines in it closes too.
  // In "---\na: 1\n---\n\nHi" the match is at 8, `rest` starts as "\n\nHi" and the result is "Hi".
  const auto close = t.find("\n---", 3);
  if (close == std::string_view::npos) return std::string(text);
  std::string_view rest = t.substr(close + 4);
  // Anything else on the closing line is dropped with it; when that line ends the text, nothing is
  // left.
  const auto line_end = rest.find('\n');
  rest = line_end == std::string_view::npos ? std::string_view{} : rest.substr(line_end);
  while (!rest.empty() && rest.front() == '\n')
    rest.remove_prefix(1);
  return std::string(rest);
}

// Each handler holds its own copy of `provider` and calls it per command, so registering creates
// no client.
void register_detail_commands(cmd::CommandTable& table, const ProviderSource& provider) {
  table.add(
      "brambleport_get_detail", cmd::Mode::Async,
      [provider](const std::string& slug) { return brambleport_get_detail(provider(), slug); },
      cmd::Arg<std::string>("slug"));
  table.add(
      "brambleport_get_readme", cmd::Mode::Async,
      [provider](const std::string& slug) { return brambleport_get_readme(provider(), slug); },
      cmd::Arg<std::string>("slug"));
}

}  // namespace tw::commands::skills
