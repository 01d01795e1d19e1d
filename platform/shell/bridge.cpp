#include "platform/shell/bridge.h"

#include "base/json_fast_read.h"
#include "base/json_strict.h"

namespace tw::shell {

namespace {

constexpr const char* kMalformedCall = "malformed call: expected {\"cmd\": name, \"args\": object}";

struct Call {
  std::string cmd;
  json::Value args;
};

// Reads {"cmd": name, "args": ...}. The fast reader takes every well-formed
// call it can vouch for in one pass, its nesting checked on the way; anything
// else is read as before, the nesting looked at before any decoding, which
// also gives the error its words.
Result<Call> decode_call(std::string_view message) {
  std::optional<json::Value> fast = json::read_fast(message, json::kDepthLimit);
  json::Value parsed;
  if (fast) {
    parsed = std::move(*fast);
  } else {
    if (json::nested_deeper_than(message))
      return err("call refused: nested deeper than " + std::to_string(json::kDepthLimit) +
                 " levels");
    parsed = json::Value::parse(message, nullptr, false);
  }
  if (parsed.is_discarded() || !parsed.is_object()) return err(kMalformedCall);
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return err(kMalformedCall);
  Call call{std::move(cmd->get_ref<std::string&>()), json::Value()};
  // The arguments move out of the message: a large one is never copied.
  if (auto args = parsed.find("args"); args != parsed.end()) call.args = std::move(*args);
  return call;
}

}  // namespace

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool Bridge::admit(const Caller& caller, const std::shared_ptr<cmd::Responder>& responder) const {
  // A page of any other origin reaches neither commands nor operations.
  if (caller.app_origin) return true;
  responder->reject_text("calls from this page are not allowed by ACL");
  return false;
}

void Bridge::handle(std::string_view message, const Caller& caller,
                    const std::shared_ptr<cmd::Responder>& responder) const {
  if (!admit(caller, responder)) return;
  // The size before any decoding: a huge message must cost nothing but its
  // refusal. Nesting is checked while the call is read (see decode_call).
  if (message.size() > kMaxCallBytes) {
    responder->reject_text("call refused: larger than " + std::to_string(kMaxCallBytes) + " bytes");
    return;
  }
  auto parsed = decode_call(message);
  if (!parsed) {
    responder->reject_text(parsed.error());
    return;
  }
  std::string name = std::move(parsed->cmd);
  json::Value args = std::move(parsed->args);

  if (is_shell_operation(name)) {
    if (auto allowed = caps_.check(name, caller.window, caller.app_origin); !allowed) {
      responder->reject_text(allowed.error());
      return;
    }
    OpCall call{name, args.is_object() ? std::move(args) : json::Value::object(), caller.window,
                responder};
    if (!ops_.run(call)) responder->reject_text(command_not_found(name));
    return;
  }

  cmd::Invocation inv{name, std::move(args), caller.window, responder};
  if (!commands_(std::move(inv))) responder->reject_text(command_not_found(name));
}

}  // namespace tw::shell
