/*
 * Decodes the registry's JSON about a skill into records of optional fields, then flattens them
 * into the one answer the front end gets. Each reader binds JSON keys to the members of a local
 * record, runs them through the shared record reader, and hands back either the record or the
 * problem found. Counts stay floating point until the flat record is built, where they are clamped
 * to integers. Absent values stay absent all the way and are written as null.
 */
#include "commands/skills/detail_records.h"

#include <array>
#include <cmath>
#include <limits>

namespace tw::commands::skills {

namespace {

using json::Decoded;
using json::Field;
using json::into;
using json::Node;
using json::optional_of;
using json::read_f64;
using json::read_string;

const auto opt_detail_text = optional_of<std::string>(read_string);
const auto opt_number = optional_of<double>(read_f64);

// The fields write into `s` while `read_record` runs, so `s` is moved out only after that call.
Decoded<DetailStats> read_stats(const Node& n) {
  DetailStats s;
  std::array fields{
      Field{"downloads", true, into(s.downloads, opt_number)},
      Field{"stars", true, into(s.stars, opt_number)},
  };
  auto problem = json::read_record(n, "DetailStats", fields);
  return json::record_or(std::move(s), std::move(problem));
}

}  // namespace

// The slug is the one member read without `optional_of`: a skill cannot be addressed without it,
// while the rest may be absent.
Decoded<DetailSkill> read_detail_skill(const Node& n) {
  DetailSkill s;
  std::array fields{
      Field{"slug", false, into(s.slug, read_string)},
      Field{"displayName", true, into(s.display_name, opt_detail_text)},
      Field{"summary", true, into(s.summary, opt_detail_text)},
      Field{"stats", true, into(s.stats, optional_of<DetailStats>(read_stats))},
      Field{"updatedAt", true, into(s.updated_at, opt_number)},
  };
  auto problem = json::read_record(n, "DetailSkill", fields);
  return json::record_or(std::move(s), std::move(problem));
}

Decoded<DetailVersion> read_detail_version(const Node& n) {
  DetailVersion v;
  std::array fields{
      Field{"version", true, into(v.version, opt_detail_text)},
      Field{"license", true, into(v.license, opt_detail_text)},
  };
  auto problem = json::read_record(n, "DetailVersion", fields);
  return json::record_or(std::move(v), std::move(problem));
}

Decoded<DetailOwner> read_detail_owner(const Node& n) {
  DetailOwner o;
  std::array fields{
      Field{"handle", true, into(o.handle, opt_detail_text)},
      Field{"displayName", true, into(o.display_name, opt_detail_text)},
  };
  auto problem = json::read_record(n, "DetailOwner", fields);
  return json::record_or(std::move(o), std::move(problem));
}

// The lambda fills `r` as it reads; on an error `r` is dropped, so a half-read reply never reaches
// the caller.
Result<DetailApiResponse> parse_detail_response(std::string_view body) {
  DetailApiResponse r;
  auto decoded = json::decode_document(body, [&](const Node& n) {
    std::array fields{
        Field{"skill", true, into(r.skill, optional_of<DetailSkill>(read_detail_skill))},
        Field{"latestVersion", true,
              into(r.latest_version, optional_of<DetailVersion>(read_detail_version))},
        Field{"owner", true, into(r.owner, optional_of<DetailOwner>(read_detail_owner))},
    };
    return json::read_record(n, "DetailApiResponse", fields);
  });
  if (!decoded) return err(decoded.error());
  return r;
}

std::uint64_t saturating_u64(double value) {
  // A double cannot hold 2^64 - 1, so the bound is 2^64 itself and the test below must be `>=`.
  // Converting a double that is out of range to an integer is undefined, which is why both ends
  // are handled before the cast: -3 gives 0, 12.9 gives 12, and 2e19 or infinity gives
  // 18446744073709551615.
  constexpr double kTop = 18446744073709551615.0;  // rounds to 2^64
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= kTop) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// With a display name of "" and a handle of "ann" the result is "", since presence decides and not
// content.
std::optional<std::string> author_of(const std::optional<DetailOwner>& owner) {
  if (!owner) return std::nullopt;
  if (owner->display_name) return owner->display_name;
  return owner->handle;
}

SkillDetail build_skill_detail(const DetailApiResponse& reply, const std::string& requested_slug,
                               std::string_view site_origin) {
  // A reply without a skill still gives an answer: the requested slug, with no name, summary or
  // counts.
  const DetailSkill skill = reply.skill.value_or(DetailSkill{requested_slug, {}, {}, {}, {}});
  // The member pointer lets one lambda serve both counts. A missing count stays absent instead of
  // becoming 0, so the front end can tell unknown from none.
  auto count =
      [&](const std::optional<double> DetailStats::*field) -> std::optional<std::uint64_t> {
    if (!skill.stats || !((*skill.stats).*field)) return std::nullopt;
    return saturating_u64(*((*skill.stats).*field));
  };
  SkillDetail d;
  d.slug = skill.slug;
  d.display_name = skill.display_name;
  d.summary = skill.summary;
  d.author = author_of(reply.owner);
  if (reply.latest_version) {
    d.license = reply.latest_version->license;
    d.version = reply.latest_version->version;
  }
  d.download_count = count(&DetailStats::downloads);
  d.stars = count(&DetailStats::stars);
  // The link uses the slug that was asked for, even when the reply's own slug differs.
  d.brambleport_url = std::string(site_origin) + "/skills/" + requested_slug;
  return d;
}

void to_json(json::Record& j, const SkillDetail& d) {
  j = json::Record::object();
  j["slug"] = d.slug;
  j["displayName"] = nullable(d.display_name);
  j["summary"] = nullable(d.summary);
  j["author"] = nullable(d.author);
  j["license"] = nullable(d.license);
  j["downloadCount"] = nullable(d.download_count);
  j["stars"] = nullable(d.stars);
  j["version"] = nullable(d.version);
  j["brambleportUrl"] = d.brambleport_url;
}

}  // namespace tw::commands::skills
