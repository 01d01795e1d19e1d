#pragma once
// The skill list: its item and page records (the registry's search reply and
// the search command's answer), the browse settings, and the backend's browse
// query with its reply and the conversion of a browse page into a list page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/skills/detail_records.h"

namespace tw::commands::skills {

struct SkillSummary {
  std::string slug;
  std::optional<std::string> display_name;
  std::optional<std::string> summary;
  std::optional<std::string> version;
  std::optional<double> score;
  std::optional<std::uint64_t> updated_at;
  std::optional<std::uint64_t> download_count;
  std::optional<std::string> author;
};

struct SearchResponse {
  std::vector<SkillSummary> results;
  std::optional<std::string> next_cursor;
};

void to_json(json::Record& j, const SkillSummary& s);
void to_json(json::Record& j, const SearchResponse& r);

// The whole body of the registry's search reply. Error: the reader's description.
Result<SearchResponse> parse_search_response(std::string_view body);

enum class SortField { Downloads, Stars, UpdatedAt };
std::string_view sort_name(SortField sort);

// The page's browse settings, decoded from the command's `options` argument.
struct BrowseOptions {
  SortField sort = SortField::Downloads;
  bool highlighted_only = false;
  bool non_suspicious_only = false;
  static Result<BrowseOptions> from_arg(const json::Value& v);
};

// The body of the backend's browse query for one page.
std::string browse_query_body(const std::optional<std::string>& cursor,
                              const BrowseOptions& options, std::uint32_t num_items);

struct ConvexBrowseItem {
  std::optional<DetailSkill> skill;
  std::optional<DetailVersion> latest_version;
  std::optional<DetailOwner> owner;
};

struct ConvexBrowseValue {
  std::vector<ConvexBrowseItem> page;
  bool has_more = false;
  std::optional<std::string> next_cursor;
};

struct ConvexQueryResponse {
  std::string status;
  std::optional<ConvexBrowseValue> value;
};

// The whole body of the backend's reply. Error: the reader's description.
Result<ConvexQueryResponse> parse_query_response(std::string_view body);

// Nothing for an item without a skill.
std::optional<SkillSummary> browse_item_to_summary(const ConvexBrowseItem& item);
// The items that carry a skill, in order; the cursor only when more pages exist.
SearchResponse browse_page_to_response(const ConvexBrowseValue& value);

}  // namespace tw::commands::skills
