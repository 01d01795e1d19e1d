// Every image the pages refer to, and every one the product's screens name,
// is in the asset table the program carries, as an image of its own kind:
// a page never shows a broken image or gets the entry page instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/shell/asset_resolver.h"
#include "platform/shell/embedded.h"

namespace tw::shell {
namespace {

namespace fs = std::filesystem;

// The images the screens name: the logo sizes, the contact image, one logo
// per provider row and per chat channel.
std::set<std::string> named_images() {
  std::set<std::string> out = {"/logo.png", "/logo-192.png", "/logo-512.png",
                               "/assets/logo-mascot.svg", "/assets/weixin-qr.png"};
  const char* providers =
      "arcee.png azure-foundry.svg byteplus.png chutes.png claude.svg cloudflare.png copilot.svg "
      "custom.svg deepseek.png doubao.png fireworks.svg gemini.svg huggingface.svg kilocode.svg "
      "litellm.png lmstudio.webp minimax.png mistral.svg moonshot.png nvidia.svg ollama.svg "
      "openai.svg opencode.svg openrouter.png qianfan.png qwen.png sglang.png stepfun.png "
      "synthetic.svg tencent-cloud.svg tidewick-platform.png together.svg venice.svg vercel.png "
      "vllm.svg xai.svg xiaomi.png zhipu.png";
  const char* channels =
      "dingtalk.svg discord.svg feishu.svg line.svg qqbot.svg slack.svg telegram.svg "
      "wechatbot.svg wecom.svg whatsapp.svg";
  std::istringstream p(providers), c(channels);
  for (std::string name; p >> name;)
    out.insert("/assets/ai-logos/" + name);
  for (std::string name; c >> name;)
    out.insert("/assets/channel-logos/" + name);
  return out;
}

// Image paths written in the front end's sources ("/logo-192.png", ...).
std::set<std::string> referenced_images() {
  // Matches an absolute path between quotes, backticks or parentheses: anything below /assets/, or
  // a single name at the root. /assets/a/b.png and /logo.png match, /other/b.png does not, since
  // the second branch allows no further slash. The character on either side is part of the match.
  static const std::regex kPath(
      R"re(["'`(](/(?:assets/[^"'`)\s]+|[^"'`)\s/]+)\.(?:png|svg|webp|jpg|gif|ico))["'`)])re");
  std::set<std::string> out;
  fs::path root = fs::path(TW_SOURCE_DIR) / "frontend";
  // index.html lies outside src, so the walk below would miss it.
  std::vector<fs::path> files = {root / "index.html"};
  for (const auto& e : fs::recursive_directory_iterator(root / "src"))
    if (e.is_regular_file()) files.push_back(e.path());
  for (const auto& file : files) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), kPath), end; it != end; ++it) {
      std::string m = (*it)[0].str();
      // Drops the delimiter at each end: /logo.png in quotes is 11 characters long, and the 9 from
      // position 1 are kept.
      out.insert(m.substr(1, m.size() - 2));
    }
  }
  return out;
}

std::string extension(const std::string& path) {
  return path.substr(path.rfind('.') + 1);
}

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes) {
  // PNG stores integers with the high byte first. The cast to uint8_t comes before widening, since
  // a plain char of 0x80 or more may be negative and would then set the upper bits.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  // An 8-byte signature, 4 bytes of chunk length and 4 of chunk type put the width at 16 and the
  // height at 20, so 24 bytes are needed. Shorter data gives 0 by 0, which matches no expected
  // size.
  return bytes.size() >= 24 ? std::pair{be32(16), be32(20)} : std::pair{0u, 0u};
}

TEST(EmbeddedImages, EveryNamedAndReferencedImageIsServedAsItself) {
  const AssetTable& table = *embedded_data().assets;
  auto referenced = referenced_images();
  // Shows that the scan works: if it found nothing, the loop below would check the named images
  // alone and could still pass.
  EXPECT_TRUE(referenced.count("/logo-192.png")) << "the title bar's logo was not found in src";
  auto all = named_images();
  all.insert(referenced.begin(), referenced.end());
  // 5 fixed paths, 38 provider logos and 10 channel logos; a name lost or fused in those lists
  // changes the sum.
  ASSERT_EQ(named_images().size(), 53u);
  for (const auto& path : all) {
    auto resolved = resolve_asset(table, path);
    ASSERT_TRUE(resolved) << path;
    EXPECT_EQ(resolved->path, path) << "served another file for " << path;
    std::string ext = extension(path);
    // The type follows from the extension, so png gives image/png; svg is the one with a +xml
    // suffix.
    std::string want = ext == "svg" ? "image/svg+xml" : "image/" + ext;
    EXPECT_EQ(resolved->content_type, want) << path;
    if (ext == "svg") {
      EXPECT_NE(resolved->body->find("<svg"), std::string::npos) << path;
    }
  }
}

TEST(EmbeddedImages, LogosAndContactImageHaveTheirSizes) {
  const AssetTable& table = *embedded_data().assets;
  const std::pair<const char*, std::pair<std::uint32_t, std::uint32_t>> sizes[] = {
      {"/logo.png", {2048, 2048}},
      {"/logo-512.png", {512, 512}},
      {"/logo-192.png", {192, 192}},
      {"/assets/weixin-qr.png", {432, 392}},
  };
  for (const auto& [path, size] : sizes) {
    auto bytes = load_asset(table, path);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(png_size(*bytes), size) << path;
  }
}

}  // namespace
}  // namespace tw::shell
