/*
 * Reads price tiers out of a billing expression by pattern search, without evaluating it. One pass
 * collects the length thresholds, a second the tier terms, and the two are paired by position to
 * label each tier. The passes share one search loop that returns views into the expression, so the
 * expression's text must outlive them. Numbers are converted separately, because the patterns
 * accept digit runs that are not valid numbers.
 */
#include "commands/token/billing_expr.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tw::commands::token {

namespace {

// Group 1 is the tier name, group 2 the prompt factor and group 3 the completion factor:
// tier("base", p * 1.5 + c * 6) gives base, 1.5 and 6. The factor groups also accept text such as
// "1.2.3", which parse_factor turns into 0.
constexpr std::string_view kTierPattern =
    R"re(tier\(\s*"([^"]+)"\s*,\s*p\s*\*\s*([\d.]+)\s*\+\s*c\s*\*\s*([\d.]+)\s*\))re";
// Group 1 is the token count, so "len <= 32000" gives 32000; a condition written with a plain "<"
// does not match.
constexpr std::string_view kLengthPattern = R"re(len\s*<=\s*(\d+))re";

// Work allowed for one search; an expression that needs more is read as far
// as it was matched.
constexpr std::uint32_t kMatchLimit = 1'000'000;

// PCRE2 objects must go back through the library's own free functions, so each owning pointer
// needs one of these deleters instead of the default delete.
struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

// \s and \d in their Unicode sense, as the patterns are meant.
Code compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // A pattern that fails to compile gives a null Code, which the caller tests; the error number
  // and offset are not used. With PCRE2_MATCH_INVALID_UTF, malformed bytes in the expression do
  // not make the search fail, they just cannot be part of a match.
  return Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                            PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                            nullptr));
}

// The groups of every non-overlapping match, left to right.
std::vector<std::vector<std::string_view>> all_matches(const pcre2_code* code,
                                                       std::string_view subject) {
  std::vector<std::vector<std::string_view>> found;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  std::unique_ptr<pcre2_match_context, MatchContextFree> context(
      pcre2_match_context_create(nullptr));
  if (!data || !context) return found;
  pcre2_set_match_limit(context.get(), kMatchLimit);
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  PCRE2_SIZE start = 0;
  while (start < subject.size()) {
    // The result is the highest matched group number plus one: 4 for a tier term, 2 for a length
    // condition.
    const int rc = pcre2_match(code, text, subject.size(), start, 0, data.get(), context.get());
    if (rc <= 0) break;  // no further match, or the work limit
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    std::vector<std::string_view> groups;
    // Group 0 is the whole match, so the captures start at index 1. Each offset pair is a start
    // and an end within the whole subject, not relative to the search start.
    for (int g = 0; g < rc; ++g)
      groups.push_back(ov[2 * g] == PCRE2_UNSET
                           ? std::string_view()
                           : subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    found.push_back(std::move(groups));
    if (ov[1] <= start) break;  // the patterns never match empty text
    start = ov[1];
  }
  return found;
}

// A factor such as "1.5", "2." or ".5"; 0 for what is no number ("1.2.3",
// "."); infinity for a digit string too large for a double.
double parse_factor(std::string_view digits) {
  double value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, ec] = std::from_chars(digits.data(), end, value, std::chars_format::fixed);
  // This catches "1.2.3", where reading stops at the second dot, and ".", where nothing is read.
  if (stop != end) return 0.0;
  // The range error covers both too large and too small, and the whole part tells them apart: "0."
  // followed by 400 zeros and a 1 gives 0, a 1 followed by 400 zeros gives infinity.
  if (ec == std::errc::result_out_of_range) {
    const std::string_view whole = digits.substr(0, digits.find('.'));
    return whole.find_first_not_of('0') == std::string_view::npos
               ? 0.0
               : std::numeric_limits<double>::infinity();
  }
  return ec == std::errc() ? value : 0.0;
}

// Nothing for a count beyond 64 bits or for digits other than 0 to 9, which the Unicode \d lets
// through.
std::optional<std::uint64_t> parse_tokens(std::string_view digits) {
  std::uint64_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

// With thresholds 32000 and 128000, tiers 0, 1 and 2 become "≤32K", "≤128K" and ">128K". The
// division drops the remainder, so 32768 also shows as 32K.
std::string tier_label(std::size_t index, const std::vector<std::uint64_t>& thresholds) {
  if (index < thresholds.size()) return "≤" + std::to_string(thresholds[index] / 1000) + "K";
  if (thresholds.empty()) return "全部";
  return ">" + std::to_string(thresholds.back() / 1000) + "K";
}

}  // namespace

std::optional<TieredPrices> parse_tiered_billing_expr(std::string_view expr) {
  const Code tier = compile(kTierPattern);
  const Code length = compile(kLengthPattern);
  if (!tier || !length) return std::nullopt;

  // All thresholds are gathered before the first tier is built, since a tier past the end is
  // labelled by the last of them.
  std::vector<std::uint64_t> thresholds;
  for (const auto& groups : all_matches(length.get(), expr))
    if (auto tokens = parse_tokens(groups[1])) thresholds.push_back(*tokens);

  constexpr double kLargest = std::numeric_limits<double>::max();
  // The bounds start at opposite extremes so that the first finite prompt factor replaces both.
  TieredPrices out{json::Value::array(), kLargest, -kLargest};
  for (const auto& groups : all_matches(tier.get(), expr)) {
    const double input = parse_factor(groups[2]);
    const double output = parse_factor(groups[3]);
    // The list's size before the push is this tier's own index, which selects its threshold.
    out.tiers.push_back({{"label", tier_label(out.tiers.size(), thresholds)},
                         {"tier_name", std::string(groups[1])},
                         {"input_ratio", input},
                         {"output_ratio", output}});
    out.min_ratio = std::fmin(out.min_ratio, input);
    out.max_ratio = std::fmax(out.max_ratio, input);
  }
  // The minimum keeps its starting value when each prompt factor is infinite, and then there is no
  // usable price range. Factors 1.5 and 3 would leave 1.5 and 3 as the bounds.
  if (out.tiers.empty() || out.min_ratio == kLargest) return std::nullopt;
  return out;
}

}  // namespace tw::commands::token
