#pragma once
// The registry's records of one skill (the skill, its newest version, its
// owner), as the detail reply and the backend's browse page carry them, and
// the flat record the detail command answers with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_record.h"
#include "base/result.h"

namespace tw::commands::skills {

struct DetailStats {
  std::optional<double> downloads;
  std::optional<double> stars;
};

struct DetailSkill {
  std::string slug;
  std::optional<std::string> display_name;
  std::optional<std::string> summary;
  std::optional<DetailStats> stats;
  std::optional<double> updated_at;
};

struct DetailVersion {
  std::optional<std::string> version;
  std::optional<std::string> license;
};

struct DetailOwner {
  std::optional<std::string> handle;
  std::optional<std::string> display_name;
};

struct DetailApiResponse {
  std::optional<DetailSkill> skill;
  std::optional<DetailVersion> latest_version;
  std::optional<DetailOwner> owner;
};

// Readers of the shared records (also the elements of a browse page).
json::Decoded<DetailSkill> read_detail_skill(const json::Node& n);
json::Decoded<DetailVersion> read_detail_version(const json::Node& n);
json::Decoded<DetailOwner> read_detail_owner(const json::Node& n);

// The whole body of a detail reply. Error: the JSON reader's description.
Result<DetailApiResponse> parse_detail_response(std::string_view body);

// A registry count as an unsigned integer: the fraction dropped, negative
// numbers and NaN 0, anything from 2^64 - 1 up 2^64 - 1.
std::uint64_t saturating_u64(double value);

// The owner's display name when present (even empty), else its handle.
std::optional<std::string> author_of(const std::optional<DetailOwner>& owner);

// An optional field as written to the front end: null when absent.
template <typename T>
json::Record nullable(const std::optional<T>& v) {
  return v ? json::Record(*v) : json::Record(nullptr);
}

// The detail command's answer.
struct SkillDetail {
  std::string slug;
  std::optional<std::string> display_name;
  std::optional<std::string> summary;
  std::optional<std::string> author;
  std::optional<std::string> license;
  std::optional<std::uint64_t> download_count;
  std::optional<std::uint64_t> stars;
  std::optional<std::string> version;
  std::string brambleport_url;
};

// `requested_slug` as the caller gave it; `site_origin` builds the skill's
// page link "<site>/skills/<requested slug>" (not encoded).
SkillDetail build_skill_detail(const DetailApiResponse& reply, const std::string& requested_slug,
                               std::string_view site_origin);

void to_json(json::Record& j, const SkillDetail& d);

}  // namespace tw::commands::skills
