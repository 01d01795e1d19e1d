/*
 * Translates between the registry's two listing formats and the one page shape the front end gets.
 * Search replies are decoded straight into that shape, while browse replies are decoded into the
 * backend's nested records and then flattened, item by item, into the same summaries. In the other
 * direction, the front end's browse options are checked and written into the backend's query body.
 * The skill, version and owner readers are shared with the detail reply, so both accept the same
 * records.
 */
#include "commands/skills/list_records.h"

#include <array>
#include <cmath>

#include "base/command_table.h"

namespace tw::commands::skills {

namespace {

using json::Decoded;
using json::Field;
using json::into;
using json::Node;
using json::optional_of;
using json::read_string;

const auto opt_text = optional_of<std::string>(read_string);

// Search gives flat items whose time and download count are read as integers directly; browse
// items carry them as doubles and are clamped later.
Decoded<SkillSummary> read_summary(const Node& n) {
  SkillSummary s;
  const auto opt_u64 = optional_of<std::uint64_t>(json::read_u64);
  std::array fields{
      Field{"slug", false, into(s.slug, read_string)},
      Field{"displayName", true, into(s.display_name, opt_text)},
      Field{"summary", true, into(s.summary, opt_text)},
      Field{"version", true, into(s.version, opt_text)},
      Field{"score", true, into(s.score, optional_of<double>(json::read_f64))},
      Field{"updatedAt", true, into(s.updated_at, opt_u64)},
      Field{"downloadCount", true, into(s.download_count, opt_u64)},
      Field{"author", true, into(s.author, opt_text)},
  };
  auto problem = json::read_record(n, "SkillSummary", fields);
  return json::record_or(std::move(s), std::move(problem));
}

// All three parts may be absent, even the skill; an item without one is left out when the page is
// flattened, so it does not fail the page.
Decoded<ConvexBrowseItem> read_item(const Node& n) {
  ConvexBrowseItem item;
  std::array fields{
      Field{"skill", true, into(item.skill, optional_of<DetailSkill>(read_detail_skill))},
      Field{"latestVersion", true,
            into(item.latest_version, optional_of<DetailVersion>(read_detail_version))},
      Field{"owner", true, into(item.owner, optional_of<DetailOwner>(read_detail_owner))},
  };
  auto problem = json::read_record(n, "ConvexBrowseItem", fields);
  return json::record_or(std::move(item), std::move(problem));
}

// `page` and `hasMore` are read without `optional_of`, unlike the cursor, which a last page has no
// need of.
Decoded<ConvexBrowseValue> read_browse_value(const Node& n) {
  ConvexBrowseValue v;
  std::array fields{
      Field{"page", false, into(v.page, json::sequence_of<ConvexBrowseItem>(read_item))},
      Field{"hasMore", false, into(v.has_more, json::read_bool)},
      Field{"nextCursor", true, into(v.next_cursor, opt_text)},
  };
  auto problem = json::read_record(n, "ConvexBrowseValue", fields);
  return json::record_or(std::move(v), std::move(problem));
}

}  // namespace

void to_json(json::Record& j, const SkillSummary& s) {
  j = json::Record::object();
  j["slug"] = s.slug;
  j["displayName"] = nullable(s.display_name);
  j["summary"] = nullable(s.summary);
  j["version"] = nullable(s.version);
  // JSON has no form for NaN or infinities.
  j["score"] = s.score && std::isfinite(*s.score) ? json::Record(*s.score) : json::Record(nullptr);
  j["updatedAt"] = nullable(s.updated_at);
  j["downloadCount"] = nullable(s.download_count);
  j["author"] = nullable(s.author);
}

// `results` starts as an explicit array, so an empty page is written as [] and not as null.
void to_json(json::Record& j, const SearchResponse& r) {
  j = json::Record::object();
  j["results"] = json::Record::array();
  for (const auto& s : r.results)
    j["results"].push_back(s);
  j["nextCursor"] = nullable(r.next_cursor);
}

// `r` is filled while the document is read and returned only if all of it decoded.
Result<SearchResponse> parse_search_response(std::string_view body) {
  SearchResponse r;
  auto decoded = json::decode_document(body, [&](const Node& n) {
    std::array fields{
        Field{"results", false, into(r.results, json::sequence_of<SkillSummary>(read_summary))},
        Field{"nextCursor", true, into(r.next_cursor, opt_text)},
    };
    return json::read_record(n, "SearchResponse", fields);
  });
  if (!decoded) return err(decoded.error());
  return r;
}

std::string_view sort_name(SortField sort) {
  switch (sort) {
    case SortField::Downloads:
      return "downloads";
    case SortField::Stars:
      return "stars";
    case SortField::UpdatedAt:
      return "updatedAt";
  }
  // Reached only by a value outside the enumerators; it then sorts as downloads.
  return "downloads";
}

// Builds the options from the command's argument. Missing keys keep the defaults of
// `BrowseOptions` and unknown keys are ignored, but a key that is present must have the right
// type: {} is accepted, while {"sort": null} is an error.
Result<BrowseOptions> BrowseOptions::from_arg(const json::Value& v) {
  if (!v.is_object()) return err(cmd::invalid_type(v, "struct BrowseOptions"));
  BrowseOptions o;
  if (auto it = v.find("sort"); it != v.end()) {
    if (!it->is_string()) return err(cmd::invalid_type(*it, "string or map"));
    const std::string name = it->get<std::string>();
    bool known = false;
    // Names are matched through `sort_name`, so the words accepted here are the same ones
    // `browse_query_body` sends. A new sort field must be added to this list, to `sort_name` and
    // to the error text below.
    for (SortField f : {SortField::Downloads, SortField::Stars, SortField::UpdatedAt}) {
      if (sort_name(f) != name) continue;
      o.sort = f;
      known = true;
    }
    if (!known)
      return err("unknown variant `" + name +
                 "`, expected one of `downloads`, `stars`, `updatedAt`");
  }
  // Each key is paired with a pointer to its flag, so both go through the same check and write
  // directly into `o`.
  for (auto [key, flag] : {std::pair{"highlightedOnly", &o.highlighted_only},
                           std::pair{"nonSuspiciousOnly", &o.non_suspicious_only}}) {
    auto it = v.find(key);
    if (it == v.end()) continue;
    if (!it->is_boolean()) return err(cmd::invalid_type(*it, "a boolean"));
    *flag = it->get<bool>();
  }
  return o;
}

std::string browse_query_body(const std::optional<std::string>& cursor,
                              const BrowseOptions& options, std::uint32_t num_items) {
  // The argument object's keys go in ascending byte order, as written here.
  json::Record args = json::Record::object();
  // The first page has no cursor, and the key is then left out, not sent as null. For a cursor
  // "abc" the object starts {"cursor":"abc","dir":"desc", and the keys below must keep their
  // order.
  if (cursor) args["cursor"] = *cursor;
  args["dir"] = "desc";
  args["highlightedOnly"] = options.highlighted_only;
  args["nonSuspiciousOnly"] = options.non_suspicious_only;
  args["numItems"] = num_items;
  args["sort"] = std::string(sort_name(options.sort));
  json::Record body = json::Record::object();
  body["path"] = "skills:listPublicPageV4";
  body["format"] = "convex_encoded_json";
  // The arguments travel as a list with the one object in it.
  body["args"] = json::Record::array({args});
  return json::to_text(body);
}

// `status` is passed on as read and not judged here, and a reply without `value` still parses. The
// caller has to check both before using the page.
Result<ConvexQueryResponse> parse_query_response(std::string_view body) {
  ConvexQueryResponse r;
  auto decoded = json::decode_document(body, [&](const Node& n) {
    std::array fields{
        Field{"status", false, into(r.status, read_string)},
        Field{"value", true, into(r.value, optional_of<ConvexBrowseValue>(read_browse_value))},
    };
    return json::read_record(n, "ConvexQueryResponse", fields);
  });
  if (!decoded) return err(decoded.error());
  return r;
}

// Gives nothing for an item without a skill, as there would be no slug to show or install. The
// score is left unset, since browse items carry none.
std::optional<SkillSummary> browse_item_to_summary(const ConvexBrowseItem& item) {
  if (!item.skill) return std::nullopt;
  const DetailSkill& skill = *item.skill;
  SkillSummary s;
  s.slug = skill.slug;
  s.display_name = skill.display_name;
  s.summary = skill.summary;
  if (item.latest_version) s.version = item.latest_version->version;
  // The backend's double becomes an integer here: 1500.7 is stored as 1500, and a missing time
  // stays absent.
  if (skill.updated_at) s.updated_at = saturating_u64(*skill.updated_at);
  if (skill.stats && skill.stats->downloads)
    s.download_count = saturating_u64(*skill.stats->downloads);
  s.author = author_of(item.owner);
  return s;
}

// Keeps the order of the page. Items without a skill are skipped, so a page of 25 items with one
// of them gives 24 results.
SearchResponse browse_page_to_response(const ConvexBrowseValue& value) {
  SearchResponse r;
  for (const auto& item : value.page)
    if (auto s = browse_item_to_summary(item)) r.results.push_back(std::move(*s));
  // The cursor is handed on only when more pages exist. With `hasMore` false and a cursor of "abc"
  // the answer's cursor is null, so a caller that follows cursors stops there.
  if (value.has_more) r.next_cursor = value.next_cursor;
  return r;
}

}  // namespace tw::commands::skills
