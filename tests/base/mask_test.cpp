// Credentials in shown texts: the key form, URLs, query values and known
// secrets, and the sinks that apply the URL rule to every line they carry.
#include "base/mask.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/command_table.h"
#include "base/deploy_log.h"
#include "base/log.h"
#include "tests/fakes/recording.h"
#include "tests/fakes/temp_dir.h"

namespace tw::mask {
namespace {

TEST(MaskApiKey, ShortKeysAreHiddenWhole) {
  struct Case {
    std::string key, shown;
  };
  for (const Case& c :
       {Case{"", "****"}, Case{"a", "****"}, Case{"abc", "****"}, Case{"12345678", "****"},
        Case{"sk-12345678", "****"}, Case{"sk-123456789", "sk-1...6789"},
        Case{"密钥密钥密钥密钥密钥密钥", "密钥密钥...密钥密钥"},
        Case{"密钥密钥密钥密钥密钥密", "****"}}) {
    EXPECT_EQ(api_key(c.key), c.shown) << c.key;
  }
}

TEST(MaskText, EveryFormOfCredential) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{"https://user:pa%40ss@registry.example/npm/", "https://***@registry.example/npm/"},
           Case{"registry=http://tok@127.0.0.1:4873 and https://a:b@c.example/x?y=1",
                "registry=http://***@127.0.0.1:4873 and https://***@c.example/x?y=1"},
           Case{"\"https://u:p@h.example\"", "\"https://***@h.example\""},
           Case{"https://host.example/p@th/x", "https://host.example/p@th/x"},
           Case{"mail me: user@host.example", "mail me: user@host.example"},
           Case{"http://127.0.0.1:18789/#token=abc-123 ok", "http://127.0.0.1:18789/#token=*** ok"},
           Case{"/v1/models:generateContent?key=AIza&alt=json",
                "/v1/models:generateContent?key=***&alt=json"},
           Case{"?a=1&access_token=x1;api-key=y2#Secret=z3",
                "?a=1&access_token=***;api-key=***#Secret=***"},
           Case{"?token=&key=", "?token=&key="},
           Case{"ftp://u:p@files.example", "ftp://***@files.example"},
           Case{"://x@y 1://a@b", "://x@y 1://a@b"},
           // Query parameters named by a short word, whole.
           Case{"https://r.example/p?auth=a1&x=1", "https://r.example/p?auth=***&x=1"},
           Case{"https://blob.example/f?sv=2&sig=AbC%2F=&se=1",
                "https://blob.example/f?sv=2&sig=***&se=1"},
           Case{"http://h.example/login?user=me&pwd=hunter2",
                "http://h.example/login?user=me&pwd=***"},
           Case{"?x-auth=1&author=me&signal=3", "?x-auth=***&author=me&signal=3"},
           // An address without a scheme.
           Case{"//user:pass@host.example/npm/", "//***@host.example/npm/"},
           Case{"registry=//u:p@r.example/ and (//tok@h.example)",
                "registry=//***@r.example/ and (//***@h.example)"},
           Case{"https://h.example/a//b@c", "https://h.example/a//b@c"},
           // Bare names in running text and npm settings.
           Case{"token=abc123", "token=***"},
           Case{"key=abc, token=def, next", "key=abc, token=***, next"},
           Case{"//r.example/npm/:_authToken=npm_XYZ", "//r.example/npm/:_authToken=***"},
           Case{"//r.example/:_auth=dXNlcjpwYXNz", "//r.example/:_auth=***"},
           Case{"auth=a sig=b pwd=c password=d", "auth=*** sig=*** pwd=*** password=***"},
           Case{"has_token=true platform_key=linux-x64 mytoken=x",
                "has_token=true platform_key=linux-x64 mytoken=x"},
       }) {
    EXPECT_EQ(credentials(c.in), c.out) << c.in;
  }
}

TEST(MaskText, KnownSecretsWhateverTheirLength) {
  SecretSet secrets{"ab", "abcd", "", "k"};
  EXPECT_FALSE(secrets.empty());
  EXPECT_EQ(secrets.apply("xabcdx ab k"), "x***x *** ***");
  EXPECT_EQ(secrets.apply("kkk", "****"), "************");
  EXPECT_EQ(SecretSet{}.apply("https://u@h.example ?token=t"), "https://***@h.example ?token=***");
  SecretSet stars{"*"};
  EXPECT_EQ(stars.apply("a*b"), "a***b") << "a replacement is never masked again";
  EXPECT_TRUE(secrets.contains("abcd"));
  EXPECT_FALSE(secrets.contains(""));
  EXPECT_TRUE(names_credential("X-Api-KEY"));
  EXPECT_TRUE(names_credential("x_sig"));
  EXPECT_FALSE(names_credential("model"));
  EXPECT_FALSE(names_credential("author"));
}

class ResponderProbe final : public cmd::Responder {
 public:
  std::string text;

 protected:
  void deliver(bool, std::string json_text) override { text = std::move(json_text); }
};

TEST(MaskSinks, LogLinesEventsAndErrorTextsHideUrlCredentials) {
  fakes::TempDir dir;
  log::Config c = log::program_config(dir.path());
  c.to_stdout = false;
  ASSERT_TRUE(log::configure(c).ok());
  log::kApp.info("[download] url=https://u:secret@cdn.example/a?token=t1 sig=s1");
  log::flush();
  std::ifstream in(dir / "logs.log");
  std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  log::Config quiet;
  quiet.to_stdout = false;
  ASSERT_TRUE(log::configure(quiet).ok());
  EXPECT_NE(logged.find("url=https://***@cdn.example/a?token=*** sig=***"), std::string::npos)
      << logged;

  fakes::RecordingApp app;
  emit_deploy_log(app, "registry=https://u:p@r.example/?token=t2");
  emit_deploy_log_i18n(app, "源: https://u:p@r.example/", "k",
                       json::Value{{"url", "https://u:p@r.example/?key=k1"}, {"n", 1}});
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, R"({"line":"registry=https://***@r.example/?token=***"})");
  EXPECT_EQ(events[1].payload, R"({"line":"源: https://***@r.example/","i18n_key":"k",)"
                               R"("i18n_params":{"n":1,"url":"https://***@r.example/?key=***"}})");

  ResponderProbe responder;
  responder.reject_text("Request failed: //u:p@m.example/manifest.json?auth=a3");
  EXPECT_EQ(responder.text, R"("Request failed: //***@m.example/manifest.json?auth=***")");
}

}  // namespace
}  // namespace tw::mask
