// What a build trusts of its own setup programs: the hosts they may come
// from, the Ed25519 signature beside them, and the refusal of a build that
// can ask for updates but names neither.
#include "commands/upgrade/update_trust.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/upgrade/installer_handover.h"
#include "commands/upgrade/update_download.h"
#include "tests/fakes/files.h"
#include "tests/fakes/http_server.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/tls_front.h"

namespace tw::commands::upgrade {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Matches the body the fixture serves at /setup, so a download that fails in these tests fails on
// its address or its signature and not on the checksum.
constexpr const char* kHelloMd5 = "5d41402abc4b2a76b9719d911017c592";  // "hello"

std::string base64(std::string_view bytes) {
  // Base64 takes four characters for every three bytes, rounded up, and EVP_EncodeBlock adds a
  // closing NUL. A 32-byte key needs 44 + 1 characters, a 64-byte signature 88 + 1.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  // The returned length leaves out the NUL, so this resize cuts it off.
  out.resize(std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                         int(bytes.size()))));
  return out;
}

// A fresh Ed25519 key pair: signs texts and gives its public key as Base64.
class SigningKey {
 public:
  SigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    // Stays null if the context or the key generation fails, so key_ then holds nothing instead of
    // a stray pointer.
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1) EVP_PKEY_keygen(ctx.get(), &key);
    // From here key_ owns the key and frees it with EVP_PKEY_free.
    key_.reset(key);
  }
  // Encodes the bare 32 key bytes, with no PEM or DER wrapping. This is the form that
  // signing_public_key and verify_update_signature take.
  std::string public_base64() const {
    std::string raw(32, '\0');
    std::size_t n = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &n);
    return base64(raw);
  }
  // Returns the 64 raw bytes. Callers add Base64 themselves, which lets the tests offer a
  // signature in both forms.
  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string sig(64, '\0');
    // Passes the room in the buffer in and receives the signature's length.
    std::size_t n = sig.size();
    // The digest stays null because Ed25519 does its own hashing; OpenSSL refuses a named digest
    // for such a key. For the same reason the message is signed in one EVP_DigestSign call and not
    // fed in pieces.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return sig;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

TEST(UpdateTrust, HostsAddressesAndSignatures) {
  // The text splits at commas into four pieces. Blanks are trimmed, the two empty pieces fall away
  // and the rest is put in lower case, which leaves two hosts.
  EXPECT_EQ(UpdateTrust::host_list(" dl.Example.com, ,cdn.example.com,"),
            (Strings{"dl.example.com", "cdn.example.com"}));
  EXPECT_TRUE(UpdateTrust::host_list("").empty());

  struct Case {
    std::string url;
    std::string host;
    bool allowed;  // with "dl.example.com" and "127.0.0.1" listed
  };
  UpdateTrust listed;
  listed.allowed_hosts = {"dl.example.com", "127.0.0.1"};
  for (const Case& c : {
           Case{"https://dl.example.com/setup.run", "dl.example.com", true},
           Case{"HTTPS://DL.EXAMPLE.COM:8443/a?b#c", "dl.example.com", true},
           Case{"https://127.0.0.1:4443/setup", "127.0.0.1", true},
           Case{"http://dl.example.com/setup.run", "dl.example.com", false},  // https only
           Case{"https://dl.example.com.evil.example/x", "dl.example.com.evil.example", false},
           Case{"https://dl.example.com@evil.example/x", "evil.example", false},
           Case{"https://evil.example/dl.example.com", "evil.example", false},
           Case{"https://[::1]:8443/x", "[::1]", false},
           Case{"ftp://dl.example.com/x", "", false},
           Case{"dl.example.com/x", "", false},
       }) {
    EXPECT_EQ(url_host(c.url), c.host) << c.url;
    EXPECT_EQ(download_allowed(listed, c.url), c.allowed) << c.url;
    // An empty list restricts nothing, so even the http and ftp rows pass here.
    EXPECT_TRUE(download_allowed(UpdateTrust{}, c.url)) << "no list: " << c.url;
  }
  // The ".sig" goes on the end of the path, ahead of the query and the fragment. The fixture's
  // /setup.sig route relies on this.
  EXPECT_EQ(signature_url("https://h/a/setup.run?v=2#x"), "https://h/a/setup.run.sig?v=2#x");

  SigningKey key;
  const std::string sig = key.sign("hello");
  EXPECT_TRUE(verify_update_signature(key.public_base64(), "hello", sig).ok());
  EXPECT_TRUE(verify_update_signature(key.public_base64(), "hello", " " + base64(sig) + "\n").ok());
  // One letter in another case is enough for a mismatch. A malformed signature or key, as below,
  // has its own message, so it can be told apart from a file that does not match.
  auto changed = verify_update_signature(key.public_base64(), "hellO", sig);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), "the signature does not match the file");
  EXPECT_FALSE(verify_update_signature(SigningKey().public_base64(), "hello", sig).ok());
  EXPECT_EQ(verify_update_signature(key.public_base64(), "hello", "short").error(),
            "the signature is no Ed25519 signature");
  EXPECT_EQ(verify_update_signature("not a key", "hello", sig).error(),
            "the update-signing key is no Ed25519 public key");

  UpdateTrust bare;
  bare.update_information_configured = true;
  // A non-empty reason blocks the install, and an empty one means no objection.
  EXPECT_EQ(untrusted_build_reason(bare), "此版本未配置更新下载主机白名单或更新签名公钥，拒绝安装");
  EXPECT_EQ(untrusted_build_reason(listed), "");
  EXPECT_EQ(untrusted_build_reason(UpdateTrust{}), "") << "a build that cannot ask is not exposed";
}

// Stands in for the real launcher: it notes the program's path, runs nothing and reports success,
// so a test can tell whether install_update got as far as launching.
class Launcher final : public host::InstallerLauncher {
 public:
  Status launch(const fs::path& program, const Strings&) override {
    launched.push_back(program.string());
    return {};
  }
  Strings launched;
};

// Serves "hello" behind a TLS front and runs the two halves of an update on one path. download()
// checks the file and leaves a record for save_, and install() has to find that record acceptable.
// Both hand over trust_ as it stands at the call, so a test can change it between the two and see
// whether the install judges the download anew.
class TrustedUpdate : public ::testing::Test {
 public:
  void SetUp() override {
    auto dir = get_temp_dir(cache_.path());
    ASSERT_TRUE(dir);
    folder_ = *dir;
    save_ = (folder_ / "setup.run").string();
    server_.route("GET", "/setup", [](const fakes::HttpRequest&) {
      return fakes::HttpResponse::text(200, "hello");
    });
    trust_.allowed_hosts = {"127.0.0.1"};
  }
  UpdateResult<std::string> download(const std::string& url) {
    return download_update(app_, url, save_, kHelloMd5,
                           {folder_, 10s, tls_.certificate_pem(), trust_});
  }
  UpdateResult<void> install() {
    HandoverOptions options{{}, ""};
    options.trust = trust_;
    return install_update(app_, save_, launcher_, options);
  }
  // Sets what /setup.sig answers from now on; a later call has to take the place of an earlier
  // one. The handler keeps its own copy of the signature, since it runs after this method has
  // returned.
  void sign_with(const std::string& signature) {
    server_.route("GET", "/setup.sig", [signature](const fakes::HttpRequest&) {
      return fakes::HttpResponse::text(200, signature);
    });
  }

  fakes::TempDir cache_;
  fs::path folder_;
  std::string save_;
  fakes::HttpServer server_;
  // Must stay below server_: members are initialised in the order of declaration, and this one
  // needs the server's port.
  fakes::TlsFront tls_{server_.port()};
  fakes::RecordingApp app_;
  Launcher launcher_;
  UpdateTrust trust_;
};

TEST_F(TrustedUpdate, OnlyListedHostsOverHttpsAreAskedOrInstalled) {
  ASSERT_TRUE(download(tls_.url("/setup"))) << "a listed host";
  ASSERT_TRUE(install());
  EXPECT_EQ(launcher_.launched, Strings{save_});

  // The file and its record are still there. Only the list has changed, and that alone must stop
  // the install.
  trust_.allowed_hosts = {"dl.example.com"};
  EXPECT_FALSE(install()) << "the build no longer lists the host it came from";
  auto off_list = download(tls_.url("/setup"));
  ASSERT_FALSE(off_list);
  EXPECT_EQ(update_error_code(off_list.error()), "NETWORK");
  EXPECT_EQ(off_list.error().detail,
            "Connection failed: 下载地址不在更新下载允许的主机中: 127.0.0.1");
  trust_.allowed_hosts = {"127.0.0.1"};
  // The host is listed this time, but the address goes straight to the plain http server.
  auto plain = download(server_.url("/setup"));
  ASSERT_FALSE(plain);
  EXPECT_EQ(update_error_code(plain.error()), "NETWORK");
  // The one request is the first download. No key is named, so no signature was fetched either.
  EXPECT_EQ(server_.request_count(), 1u) << "refused addresses are never asked";

  trust_.allowed_hosts = {"dl.example.com"};
  auto refused = install();
  ASSERT_FALSE(refused);
  EXPECT_EQ(update_error_code(refused.error()), "INSTALL_FAILED:安装包未经下载校验");
}

TEST_F(TrustedUpdate, ASignedBuildRunsOnlyWhatItsKeySigned) {
  SigningKey key;
  trust_.signing_public_key = key.public_base64();
  struct Case {
    const char* what;
    // Sets up the /setup.sig answer for its row just before the download.
    std::function<void()> serve;
    std::string download_code;  // "" the download passes
  };
  // A signature that arrives but does not fit gives HASH_MISMATCH, and one that cannot be fetched
  // in full gives NETWORK. The file itself is "hello" in every row, so its checksum passes
  // throughout.
  const Case cases[] = {
      {"signed by the key", [&] { sign_with(base64(key.sign("hello"))); }, ""},
      {"raw signature bytes", [&] { sign_with(key.sign("hello")); }, ""},
      {"signed by another key", [&] { sign_with(base64(SigningKey().sign("hello"))); },
       "HASH_MISMATCH"},
      {"signature of another file", [&] { sign_with(base64(key.sign("hellO"))); }, "HASH_MISMATCH"},
      {"no signature published",
       [&] {
         server_.route("GET", "/setup.sig", [](const fakes::HttpRequest&) {
           return fakes::HttpResponse::text(404, "");
         });
       },
       "NETWORK"},
      {"a signature that never ends",
       [&] {
         // The download has to give up on this body by itself, or the test would hang.
         server_.route("GET", "/setup.sig", [](const fakes::HttpRequest&) {
           return fakes::HttpResponse::never_ending(200, "text/plain");
         });
       },
       "NETWORK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the second passing row would find two launches where it expects one.
    launcher_.launched.clear();
    c.serve();
    auto got = download(tls_.url("/setup"));
    if (!c.download_code.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(update_error_code(got.error()), c.download_code) << got.error().detail;
      // The passing rows come first and save to the same path, so a file left by them must be gone
      // as well.
      EXPECT_FALSE(fs::exists(save_)) << "an unsigned setup program is not kept";
      continue;
    }
    ASSERT_TRUE(got) << got.error().detail;
    ASSERT_TRUE(verified_download(save_)->signature_verified);
    ASSERT_TRUE(install());
    EXPECT_EQ(launcher_.launched, Strings{save_});
  }

  // A download checked before the build named its key is not run under it.
  trust_.signing_public_key.clear();
  // /setup.sig still answers with the endless body here, so this download passes only if no
  // signature is asked for while the key is empty. Its record is then one without a checked
  // signature.
  ASSERT_TRUE(download(tls_.url("/setup")));
  trust_.signing_public_key = key.public_base64();
  launcher_.launched.clear();
  auto unsigned_install = install();
  ASSERT_FALSE(unsigned_install);
  EXPECT_EQ(update_error_code(unsigned_install.error()), "INSTALL_FAILED:安装包签名未通过校验");
  EXPECT_TRUE(launcher_.launched.empty());
}

TEST_F(TrustedUpdate, ABuildThatCanAskButTrustsNothingRefusesToInstall) {
  trust_.allowed_hosts.clear();
  ASSERT_TRUE(download(tls_.url("/setup")));
  // Set after the download, so the refusal comes from install_update. With neither hosts nor a key
  // left, it carries the text of untrusted_build_reason.
  trust_.update_information_configured = true;
  auto refused = install();
  ASSERT_FALSE(refused);
  EXPECT_EQ(update_error_code(refused.error()),
            "INSTALL_FAILED:此版本未配置更新下载主机白名单或更新签名公钥，拒绝安装");
  EXPECT_TRUE(launcher_.launched.empty());
  // The refusal comes before the before-exit event, so the application is not told to prepare for
  // an exit that will not happen.
  EXPECT_TRUE(app_.payloads(kUpdateBeforeExitEvent).empty());
}

}  // namespace
}  // namespace tw::commands::upgrade
