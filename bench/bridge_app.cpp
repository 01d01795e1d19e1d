// Our bridge alone: the program's own shell, bridge and command table (with
// its real `greet`) serving the bare bridge's empty page, so that its round
// trip can be set against bare_bridge's with nothing apart but the bridge.
// The page is the round trip of bridge_round_trip.js; its result comes back
// through the bridge and is printed as JSON on one line.
//   bridge_app   (needs a display)
#include <cstdio>

#include "app/utility_commands.h"
#include "base/command_table.h"
#include "base/runtime.h"
#include "platform/shell/app_context.h"
#include "platform/shell/shell_app.h"

namespace tw::shell {
const EmbeddedData& bridge_page_data();
}

int main() {
  using namespace tw;
  static cmd::CommandTable table;
  app::register_utility_commands(table, {});
  table.add(
      "bench_done", cmd::Mode::Sync,
      [](AppHandle& app, const std::string& result) {
        std::printf("%s\n", result.c_str());
        std::fflush(stdout);
        app.exit(0);
      },
      cmd::App{}, cmd::Arg<std::string>("result"));

  auto context = shell::generate_context(shell::bridge_page_data());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 1;
  }
  shell::Builder builder;
  builder.invoke_handler([](shell::App& app, cmd::Invocation invocation) {
    cmd::Context ctx{&app.handle(), &Runtime::shared(), &app.state()};
    return table.dispatch(std::move(invocation), ctx);
  });
  auto code = builder.run(std::move(*context));
  if (!code) {
    std::fprintf(stderr, "%s\n", code.error().c_str());
    return 1;
  }
  return *code;
}
