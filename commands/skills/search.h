#pragma once
// The skill list's command: a search text goes to the registry's REST search;
// an empty one browses the backend's public list, falling back to a REST
// search when the backend cannot be used.
#include <cstdint>
#include <optional>
#include <string>

#include "base/command_table.h"
#include "base/result.h"
#include "commands/skills/list_records.h"
#include "commands/skills/registry.h"

namespace tw::commands::skills {

inline constexpr std::uint32_t kDefaultPageSize = 24;

// `brambleport_search`. Errors (search text only): "请求失败: ...",
// "搜索请求返回 HTTP <status>", "解析搜索结果失败: ...". A browse never fails:
// it answers with the browse page, the fallback's page, or an empty page.
Result<SearchResponse> brambleport_search(const BrambleportProvider& provider,
                                          const std::string& query,
                                          std::optional<std::uint32_t> limit,
                                          const std::optional<std::string>& cursor,
                                          const std::optional<BrowseOptions>& options);

// `brambleport_search`.
void register_search_commands(cmd::CommandTable& table, const ProviderSource& provider);

}  // namespace tw::commands::skills
