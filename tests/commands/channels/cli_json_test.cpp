// The JSON document of a command-line call is found behind whatever the tool
// printed first, and anything but white space after it is an error.
#include "commands/channels/cli_json.h"

#include <gtest/gtest.h>

namespace tw::commands::channels {
namespace {

TEST(ExtractCliJson, FindsTheFirstObjectOrSaysWhy) {
  struct Case {
    std::string output;
    std::string value;  // compact JSON when found
    std::string error;  // else the error text
  };
  std::string wide;
  for (int i = 0; i < 100; ++i)
    wide += "通";  // three bytes each
  for (const Case& c : {
           Case{"Probing 2 channel(s)...\n{\"a\":1}\n", R"({"a":1})", ""},
           Case{"[plugins] warn\r\n{\"b\":[1,{\"c\":null}]} \t\r\n", R"({"b":[1,{"c":null}]})", ""},
           Case{"{\"a\":1}\nDone in 2s\n", "",
                "Failed to parse JSON: trailing characters at line 2 column 1"},
           Case{"banner {beta}\n{\"a\":1}\n", "",
                "Failed to parse JSON: key must be a string at line 1 column 2"},
           Case{"[{\"id\":\"x\"}]\n", "",
                "Failed to parse JSON: trailing characters at line 1 column 11"},
           Case{"{\"a\":", "",
                "Failed to parse JSON: EOF while parsing a value at line 1 column 5"},
           Case{"", "", "No JSON object found in CLI output (len=0, first 200 chars=)"},
           Case{"no json here\n", "",
                "No JSON object found in CLI output (len=13, first 200 chars=no json here\n)"},
           Case{wide, "",
                "No JSON object found in CLI output (len=300, first 200 chars=" +
                    wide.substr(0, 198) + ")"},
       }) {
    auto got = extract_cli_json(c.output);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.output << ": " << got.error();
      EXPECT_EQ(json::to_text(*got), c.value);
    } else {
      ASSERT_FALSE(got.ok()) << c.output;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tw::commands::channels
