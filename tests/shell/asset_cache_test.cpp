// The decoded-asset cache: a file is decoded once and every later response
// gets the same bytes; the cache never holds more than its limit; what it
// serves is what the uncached resolver serves.
#include "platform/shell/asset_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/shell/fixture.h"

namespace tw::shell {
namespace {

const AssetTable& fixture_assets() {
  return *fixture_data().assets;
}

TEST(AssetCache, ServesWhatTheResolverServesAndDecodesEachFileOnce) {
  AssetCache cache(fixture_assets());
  const char* requests[] = {"/",         "/index.html",     "/about",
                            "/docs/",    "/assets/app.js",  "/assets/mascot.svg",
                            "/logo.png", "/no/such/file.js"};
  for (const char* request : requests) {
    auto plain = resolve_asset(fixture_assets(), request);
    auto first = cache.resolve(request);
    auto again = cache.resolve(request);
    ASSERT_TRUE(plain && first && again) << request;
    EXPECT_EQ(first->path, plain->path) << request;
    EXPECT_EQ(first->content_type, plain->content_type) << request;
    EXPECT_EQ(*first->body, *plain->body) << request;
    EXPECT_EQ(again->body.get(), first->body.get()) << request << ": decoded or copied again";
  }
  // Fallbacks to the entry page share its one decoded copy.
  EXPECT_EQ(cache.resolve("/no/such/file.js")->body.get(), cache.resolve("/")->body.get());
}

TEST(AssetCache, HoldsNoMoreThanItsLimit) {
  const auto index = resolve_asset(fixture_assets(), "/index.html")->body->size();
  const auto script = resolve_asset(fixture_assets(), "/assets/app.js")->body->size();
  const auto style = resolve_asset(fixture_assets(), "/assets/style.css")->body->size();
  const std::size_t limit = std::max({index, script, style}) + std::min({index, script, style});
  AssetCache cache(fixture_assets(), limit);
  for (int round = 0; round < 3; ++round) {
    for (const char* request : {"/index.html", "/assets/app.js", "/assets/style.css"}) {
      auto r = cache.resolve(request);
      ASSERT_TRUE(r) << request;
      EXPECT_EQ(*r->body, *resolve_asset(fixture_assets(), request)->body) << request;
      EXPECT_LE(cache.held_bytes(), limit) << request;
    }
  }
  // A file above the limit is served, never held.
  AssetCache tiny(fixture_assets(), 1);
  auto r = tiny.resolve("/assets/app.js");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body->size(), script);
  EXPECT_EQ(tiny.held_bytes(), 0u);
}

// Bytes a response still reads stay valid after the cache dropped them.
TEST(AssetCache, ServedBytesOutliveTheirEviction) {
  const auto index = resolve_asset(fixture_assets(), "/index.html")->body;
  AssetCache cache(fixture_assets(), index->size());
  auto held = cache.resolve("/index.html")->body;
  ASSERT_TRUE(cache.resolve("/about.html"));  // pushes index.html out
  EXPECT_EQ(*held, *index);
}

}  // namespace
}  // namespace tw::shell
