#pragma once
// One skill from the registry's REST API: its detail record and the text of
// its SKILL.md without the metadata block at its head.
#include <string>
#include <string_view>

#include "base/command_table.h"
#include "base/result.h"
#include "commands/skills/detail_records.h"
#include "commands/skills/registry.h"

namespace tw::commands::skills {

// `brambleport_get_detail`. Errors: "请求失败: ...", "获取详情返回 HTTP <status>",
// "解析详情失败: ...".
Result<SkillDetail> brambleport_get_detail(const BrambleportProvider& provider,
                                           const std::string& slug);

// `brambleport_get_readme`: the text in the charset the answer names (UTF-8
// by default), front matter removed. Errors: "请求失败: ...",
// "获取 SKILL.md 返回 HTTP <status>", "读取响应失败: ...".
Result<std::string> brambleport_get_readme(const BrambleportProvider& provider,
                                           const std::string& slug);

// Removes a leading "---" block: everything up to the end of the first later
// line that starts with "---", and the line feeds after it. Text without such
// a block comes back unchanged.
std::string strip_front_matter(std::string_view text);

// `brambleport_get_detail`, `brambleport_get_readme`.
void register_detail_commands(cmd::CommandTable& table, const ProviderSource& provider);

}  // namespace tw::commands::skills
