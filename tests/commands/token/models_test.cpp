/*
 * Checks how the bridge's prices are read and joined to the gateway's model list, first on the
 * plain functions and then through token_get_models with both fakes. A tier expression becomes
 * brackets with labels and a range, price_map collects the price rows by model name, and
 * merge_prices writes them into the entries with the same id. In the full path the gateway is
 * asked first, with the stored key. Its failure ends the call, while a failing price list just
 * leaves the models without prices.
 */
#include "commands/token/models.h"

#include "tests/commands/token/token_test_support.h"

namespace tw::commands::token {
namespace {

using fakes::HttpResponse;
using json::Value;
using testing::FakeBridge;
using testing::FakeGateway;
using testing::TokenHome;

// Ten to the power 400, while a double ends near 1.8e308. JSON has no infinity, hence the null in
// the expected texts.
const std::string kHuge = "1" + std::string(400, '0');  // beyond a double

TEST(TieredBillingExpr, ReadsTiersLabelsAndRange) {
  struct Case {
    std::string expr;
    std::string tiers;  // "" = nothing read
    // Left at zero in the rows that read nothing, where they are not compared.
    double min = 0, max = 0;
  };
  // In the first row 32000 is divided by 1000 for "≤32K"; the second tier has no threshold of its
  // own and takes the last one as ">32K". The range 1 to 2 comes from the factors after p, and
  // those after c do not count. The division drops the remainder, so 999 gives "≤0K". Blanks, tabs
  // and line ends between the parts of a tier are accepted.
  const std::vector<Case> cases = {
      {R"(len <= 32000 ? tier("short", p * 1 + c * 2) : tier("long", p * 2 + c * 4))",
       R"([{"input_ratio":1.0,"label":"≤32K","output_ratio":2.0,"tier_name":"short"},)"
       R"({"input_ratio":2.0,"label":">32K","output_ratio":4.0,"tier_name":"long"}])",
       1, 2},
      // no condition: one bracket for every length
      {R"(tier("flat",p*0.5+c*1.5))",
       R"([{"input_ratio":0.5,"label":"全部","output_ratio":1.5,"tier_name":"flat"}])", 0.5, 0.5},
      // one threshold, three tiers: the later two share the ">" label; the
      // range follows the prompt factors only
      {"len<=128000 ? tier(\"a\", p*0.5 + c*9) : len <= 999 ? tier(\"b\",p*2+c*0.1) : "
       "tier( \"c\" ,\tp *\n1 + c * 7 )",
       R"([{"input_ratio":0.5,"label":"≤128K","output_ratio":9.0,"tier_name":"a"},)"
       R"({"input_ratio":2.0,"label":"≤0K","output_ratio":0.1,"tier_name":"b"},)"
       R"({"input_ratio":1.0,"label":">0K","output_ratio":7.0,"tier_name":"c"}])",
       0.5, 2},
      // factors that are no number read as 0; "2." and ".5" are numbers
      {R"(tier("odd", p * 1.2.3 + c * .) tier("ok", p * 2. + c * .5))",
       R"([{"input_ratio":0.0,"label":"全部","output_ratio":0.0,"tier_name":"odd"},)"
       R"({"input_ratio":2.0,"label":"全部","output_ratio":0.5,"tier_name":"ok"}])",
       0, 2},
      // a factor too large for a double is null and still widens the range
      {"tier(\"big\", p * " + kHuge + " + c * 1) tier(\"small\", p * 3 + c * " + kHuge + ")",
       R"([{"input_ratio":null,"label":"全部","output_ratio":1.0,"tier_name":"big"},)"
       R"({"input_ratio":3.0,"label":"全部","output_ratio":null,"tier_name":"small"}])",
       3, std::numeric_limits<double>::infinity()},
      // a threshold beyond 64 bits is skipped; names keep any character but '"'
      {R"x(len <= 99999999999999999999 ? tier("长文本 (long)", p * 1 + c * 1))x",
       R"x([{"input_ratio":1.0,"label":"全部","output_ratio":1.0,"tier_name":"长文本 (long)"}])x",
       1, 1},
      // digits in the Unicode sense match, but are no number
      {"tier(\"u\", p * \u0663 + c * 1)",
       R"([{"input_ratio":0.0,"label":"全部","output_ratio":1.0,"tier_name":"u"}])", 0, 0},
      {"", ""},
      {"p * 1 + c * 2", ""},
      {R"(tier("", p * 1 + c * 2))", ""},              // a name is at least one character
      {R"(tier("x", p * 1 + c * 2 )", ""},             // unclosed
      {"tier(\"x\", p * " + kHuge + " + c * 1)", ""},  // the smallest factor is not finite
  };
  for (const auto& c : cases) {
    auto got = parse_tiered_billing_expr(c.expr);
    // Nothing must come back here, so there is no result to look into and the round ends.
    if (c.tiers.empty()) {
      EXPECT_FALSE(got) << c.expr;
      continue;
    }
    ASSERT_TRUE(got) << c.expr;
    EXPECT_EQ(json::to_text(got->tiers), c.tiers) << c.expr;
    // Exact comparison is meant: the factors are short decimals read from text, and one row
    // expects infinity as its upper bound, where a tolerance has no meaning.
    EXPECT_EQ(got->min_ratio, c.min) << c.expr;
    EXPECT_EQ(got->max_ratio, c.max) << c.expr;
  }
}

// Hostile texts (long runs that almost match) end with the right answer.
TEST(TieredBillingExpr, HostileTextsEnd) {
  // Both long runs match, and the text fails only at its very end, where the factor after c is
  // missing. A matcher that tried every way to split the runs would need time growing at least
  // with the square of their length.
  const std::string near_tier =
      R"(tier(")" + std::string(200000, 'a') + R"(", p * )" + std::string(200000, '1') + " + c * ";
  EXPECT_FALSE(parse_tiered_billing_expr(near_tier));
  std::string many;
  // Each repetition begins a threshold without a number and a tier without a factor, so 20000
  // attempts start and fail before the one complete tier.
  for (int i = 0; i < 20000; ++i)
    many += "len <=  tier(\"t\" , p*";
  many += R"(len<=2000 tier("z", p * 4 + c * 4))";
  auto got = parse_tiered_billing_expr(many);
  ASSERT_TRUE(got);
  // Exactly one bracket, so no half-matched tier slipped in, and its label comes from the one
  // threshold that has a number, 2000.
  EXPECT_EQ(json::to_text(got->tiers),
            R"([{"input_ratio":4.0,"label":"≤2K","output_ratio":4.0,"tier_name":"z"}])");
}

TEST(ModelPrices, MergeIntoTheModelsThatHaveAPrice) {
  // The literal needs its own delimiter because the expressions contain a closing bracket followed
  // by a quote, which would end a plain raw string. The rows cover a ratio given as text or
  // missing, an empty mode, expressions that cannot be read, a repeated name, names that are no
  // text, and a row that is no object.
  const Value pricing = Value::parse(R"j({"data":[
    {"model_name":"flat","model_ratio":2,"billing_mode":"per_token"},
    {"model_name":"plain","billing_mode":""},
    {"model_name":"as-text","model_ratio":"3"},
    {"model_name":"tiered","model_ratio":0.5,"billing_mode":"tiered_expr",
     "billing_expr":"len <= 8000 ? tier(\"s\", p * 1 + c * 2) : tier(\"l\", p * 3 + c * 6)"},
    {"model_name":"no-expr","billing_mode":"tiered_expr","billing_expr":""},
    {"model_name":"expr-not-text","billing_mode":"tiered_expr","billing_expr":7},
    {"model_name":"no-tier","billing_mode":"tiered_expr","billing_expr":"p * 2"},
    {"model_name":"other-mode","billing_mode":"TIERED_EXPR","billing_expr":"tier(\"s\", p*1+c*1)"},
    {"model_name":"twice","model_ratio":4},
    {"model_name":"twice","model_ratio":5,"billing_mode":"later"},
    {"model_name":7,"model_ratio":9},
    {"model_ratio":9},
    "not an object",
    {"model_name":"unlisted","model_ratio":9}]})j");
  // Entries without a text id, a bare string and an entry with a name but no id must pass through
  // untouched, as must the model that has no price row.
  Value models = Value::parse(R"({"object":"list","data":[
    {"id":"flat","owned_by":"x","model_ratio":"old"},
    {"id":"plain"},{"id":"as-text"},{"id":"tiered"},{"id":"no-expr"},{"id":"expr-not-text"},
    {"id":"no-tier"},{"id":"other-mode"},{"id":"twice"},
    {"id":"unpriced"},{"id":7},"flat",{"name":"flat"}]})");
  // Changes the list in place, so models is both input and result.
  merge_prices(models, price_map(pricing));
  // A ratio that is missing or is no number becomes 1.0, and an old ratio in the entry is
  // overwritten. For "twice" the later row wins with 5. An empty mode is left out, while an
  // unreadable expression keeps its mode but gets no tiers or range. The mode is compared with its
  // case, so "TIERED_EXPR" is copied and its valid expression ignored. The price of "unlisted"
  // adds no model.
  EXPECT_EQ(models, Value::parse(R"({"object":"list","data":[
    {"id":"flat","owned_by":"x","model_ratio":2.0,"billing_mode":"per_token"},
    {"id":"plain","model_ratio":1.0},
    {"id":"as-text","model_ratio":1.0},
    {"id":"tiered","model_ratio":0.5,"billing_mode":"tiered_expr","min_ratio":1.0,"max_ratio":3.0,
     "tiers":[{"input_ratio":1.0,"label":"≤8K","output_ratio":2.0,"tier_name":"s"},
              {"input_ratio":3.0,"label":">8K","output_ratio":6.0,"tier_name":"l"}]},
    {"id":"no-expr","model_ratio":1.0,"billing_mode":"tiered_expr"},
    {"id":"expr-not-text","model_ratio":1.0,"billing_mode":"tiered_expr"},
    {"id":"no-tier","model_ratio":1.0,"billing_mode":"tiered_expr"},
    {"id":"other-mode","model_ratio":1.0,"billing_mode":"TIERED_EXPR"},
    {"id":"twice","model_ratio":5.0,"billing_mode":"later"},
    {"id":"unpriced"},{"id":7},"flat",{"name":"flat"}]})"));

  // Replies the merge cannot walk stay as they are.
  for (const char* reply : {R"({"data":{"id":"flat"}})", R"({"models":[{"id":"flat"}]})",
                            R"([{"id":"flat"}])", "null"}) {
    // The price map does hold "flat", so a merge that searched these shapes anyway would change
    // the value.
    Value v = Value::parse(reply);
    merge_prices(v, price_map(pricing));
    EXPECT_EQ(v, Value::parse(reply)) << reply;
  }
  for (const char* list :
       {R"({"data":{"model_name":"flat"}})", R"([{"model_name":"flat"}])", R"({"data":[]})", "{}"})
    EXPECT_TRUE(price_map(Value::parse(list)).empty()) << list;
}

class GatewayModels : public ::testing::Test {
 protected:
  void SetUp() override {
    home.store({{"newapi_token", "sk-models"}});
    // The fake lists these two models for this key. Their ids match the price rows below, and the
    // row for "tiered" has no ratio, so the merged entry gets 1.0.
    gateway.accept("sk-models", {"gpt-x", "tiered"});
    bridge.on_get("/api/pricing",
                  HttpResponse::json(200, R"j({"data":[{"model_name":"gpt-x","model_ratio":2},
                      {"model_name":"tiered","billing_mode":"tiered_expr",
                       "billing_expr":"tier(\"all\", p * 1.5 + c * 3)"}]})j"));
  }
  // The gateway's list as it answers, without prices.
  Value bare_models() const {
    // Repeats the two names from SetUp; a model added there has to be added here as well.
    return Value::parse(R"({"data":[{"id":"gpt-x","object":"model"},
                                    {"id":"tiered","object":"model"}]})");
  }

  FakeBridge bridge;
  FakeGateway gateway;
  TokenHome home{bridge, gateway};
  TokenSession session;
};

TEST_F(GatewayModels, MergesTheBridgesPricesAndSendsTheUserIdOnlyWhenKnown) {
  auto got = token_get_models(session);
  ASSERT_TRUE(got.ok()) << got.error();
  // The one tier has no condition, so its label stands for every length and both ends of the range
  // are its prompt factor 1.5.
  EXPECT_EQ(*got, Value::parse(R"({"data":[
      {"id":"gpt-x","object":"model","model_ratio":2.0},
      {"id":"tiered","object":"model","model_ratio":1.0,"billing_mode":"tiered_expr",
       "min_ratio":1.5,"max_ratio":1.5,
       "tiers":[{"input_ratio":1.5,"label":"全部","output_ratio":3.0,"tier_name":"all"}]}]})"));

  // The session starts without a user id, and setting it between the two calls lets the recorded
  // requests show the header both absent and present.
  session.with([](SessionFields& f) { f.user_id = 42; });
  ASSERT_TRUE(token_get_models(session).ok());
  auto asked = gateway.requests();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& r : asked)
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-models");
  EXPECT_FALSE(asked[0].header("New-Api-User"));
  EXPECT_EQ(asked[1].header("New-Api-User"), "42");

  auto pricing = bridge.requests();
  // Two calls, two price requests: the list is fetched anew for each call and not kept.
  ASSERT_EQ(pricing.size(), 2u);
  EXPECT_EQ(pricing[0].method, "GET");
  EXPECT_EQ(pricing[0].path, "/api/pricing");
  EXPECT_FALSE(pricing[0].header("X-Bridge-Signature")) << "the price list is not signed";
  EXPECT_FALSE(pricing[0].header("Authorization")) << "the key stays with the gateway";
}

TEST_F(GatewayModels, WithoutAPriceListTheModelsComeUnchanged) {
  struct Case {
    const char* what;
    HttpResponse pricing;
  };
  // A refusal, a body that is no JSON and JSON without a data member are treated alike. The call
  // succeeds and its result does not say that prices are missing, so callers must cope with
  // entries that have none.
  for (const Case& c : {Case{"refused", HttpResponse::text(500, "down")},
                        Case{"not JSON", HttpResponse::text(200, "<html>")},
                        Case{"no data", HttpResponse::json(200, R"({"prices":[]})")}}) {
    bridge.on_get("/api/pricing", c.pricing);
    auto got = token_get_models(session);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
    EXPECT_EQ(*got, bare_models()) << c.what;
  }
  // First a bridge that refuses the connection, then an empty base.
  for (const char* base : {"http://127.0.0.1:1", ""}) {
    fakes::EnvGuard down("AI_TOKEN_BRIDGE_BASE", base);
    auto got = token_get_models(session);
    ASSERT_TRUE(got.ok()) << base << ": " << got.error();
    EXPECT_EQ(*got, bare_models()) << "bridge at '" << base << "'";
  }
}

TEST_F(GatewayModels, GatewayFailuresArePlainTextsAndSkipThePriceList) {
  struct Case {
    HttpResponse reply;
    std::string error;
  };
  // Same pattern as the user-token errors: status and body for a refusal, the parser's message for
  // a 200 that does not parse. These are plain texts, unlike the JSON form used when no key is
  // stored.
  for (const Case& c : {
           Case{HttpResponse::text(401, "invalid key"), "获取模型列表失败 (401): invalid key"},
           Case{HttpResponse::text(502, ""), "获取模型列表失败 (502): "},
           Case{HttpResponse::text(200, "[1,"),
                "解析响应失败: EOF while parsing a value at line 1 column 3"},
       }) {
    // Given a whole reply in place of model names, the fake sends it as it is for this key.
    gateway.accept("sk-models", c.reply);
    auto got = token_get_models(session);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  fakes::EnvGuard closed("NEW_API_BASE", "http://127.0.0.1:1");
  auto got = token_get_models(session);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("请求失败: ")) << got.error();
  // Covers the four failures above together, since the bridge's record is not reset between them.
  EXPECT_TRUE(bridge.requests().empty()) << "no price list after a failed model list";
}

TEST_F(GatewayModels, AListThatNeverEndsStopsAtItsLimit) {
  // The cap is the same as for bridge replies and here too makes the call fail, although the
  // status is 200.
  gateway.accept("sk-models", HttpResponse::never_ending(200));
  auto got = token_get_models(session);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "请求失败: response body is larger than 8 MiB");
}

TEST_F(GatewayModels, NoStoredKeyAsksNobody) {
  // A record without the member and one with an empty key must give the same error.
  for (const Value& record : {Value::object(), Value{{"newapi_token", ""}}}) {
    // Takes the place of the key that SetUp stored.
    home.store(record);
    auto got = token_get_models(session);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(),
              testing::err_text("TOKEN_NOT_FOUND", "未找到 New API Token，请先购买套餐", false));
  }
  // Checked after both rounds: the missing key is noticed before either service is contacted.
  EXPECT_EQ(gateway.request_count(), 0u);
  EXPECT_TRUE(bridge.requests().empty());
}

}  // namespace
}  // namespace tw::commands::token
