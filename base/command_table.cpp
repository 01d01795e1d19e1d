/*
 * Finds the handler for a call by its command name, runs it on the right thread and turns failures
 * into error texts for the page. Dispatch either runs the handler at once or moves the invocation
 * into a task, and both ways go through the same guard against exceptions. The handler answers
 * through the invocation's responder, and error texts pass through the masking there. The text
 * builders and key lookups serve the reading of arguments.
 */
#include "base/command_table.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json_quote.h"
#include "base/mask.h"

namespace tw::cmd {

// Credentials inside URLs never reach the page through an error text.
void Responder::reject_text(std::string_view text) {
  // Masked while still plain text and quoted afterwards, so the page receives one encoded string.
  reject(encode_text(mask::credentials(text)));
}

std::string encode_text(std::string_view s) {
  return json::quote(s);
}

std::string describe_json(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null:
      return "null";
    case json::Value::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case json::Value::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case json::Value::value_t::string:
      // Written as JSON, so quotes and control characters inside the string arrive escaped.
      return fmt::format("string {}", json::to_text(v));
    case json::Value::value_t::array:
      return "sequence";
    case json::Value::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json::Value& v, std::string_view wanted) {
  // For the number 3 where "a boolean" is wanted this gives "invalid type: integer `3`, expected a
  // boolean".
  return fmt::format("invalid type: {}, expected {}", describe_json(v), wanted);
}

std::string invalid_value(const json::Value& v, std::string_view wanted) {
  return fmt::format("invalid value: {}, expected {}", describe_json(v), wanted);
}

std::string missing_key_error(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args_error(std::string_view command, std::string_view key,
                               std::string_view error) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, error);
}

std::string bytes_payload_error(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

std::string missing_state_error(std::string_view command, std::string_view param) {
  return fmt::format("state for parameter `{}` of command `{}` is not registered", param, command);
}

Result<const json::Value*> lookup_key(const Invocation& inv, std::string_view key) {
  // A bytes payload has no keys at all and is an error, while an absent key or arguments that are
  // no object give a null pointer. A key holding JSON null still gives a real pointer, so callers
  // can tell the cases apart. The pointer leads into `inv` and is good only while its arguments
  // stay in place.
  if (std::holds_alternative<RawBytes>(inv.args)) return err(bytes_payload_error(inv.name, key));
  const auto& args = std::get<json::Value>(inv.args);
  if (!args.is_object()) return static_cast<const json::Value*>(nullptr);
  auto it = args.find(key);
  if (it == args.end()) return static_cast<const json::Value*>(nullptr);
  return &*it;
}

Result<json::Value*> lookup_key(Invocation& inv, std::string_view key) {
  auto found = lookup_key(static_cast<const Invocation&>(inv), key);
  if (!found) return err(found.error());
  return const_cast<json::Value*>(found.value());  // the invocation is ours to change
}

namespace {

// A body that throws answers its own call with the exception's text: one
// faulty command must never end the program or leave the page waiting.
void run_guarded(const CommandTable::Handler& handler, Invocation& inv, const Context& ctx) {
  try {
    handler(inv, ctx);
  } catch (const std::exception& e) {
    inv.responder->reject_text(e.what());
  } catch (...) {
    // Whatever is thrown that is no std::exception carries no readable text, so the command's name
    // stands in for it.
    inv.responder->reject_text(thrown_error(inv.name));
  }
}

}  // namespace

std::string thrown_error(std::string_view command) {
  return fmt::format("command {} failed with an unknown exception", command);
}

bool CommandTable::dispatch(Invocation inv, const Context& ctx) const {
  auto it = entries_.find(inv.name);
  // False means that nobody has answered the call; the caller has to.
  if (it == entries_.end()) return false;
  const Entry& entry = it->second;
  // Without a runtime every command runs right here, even a blocking or asynchronous one.
  // Otherwise only synchronous commands that do not block do, such as greet.
  if ((entry.mode == Mode::Sync && !entry.blocks) || ctx.runtime == nullptr) {
    run_guarded(entry.handler, inv, ctx);
    return true;
  }
  // The task owns the invocation; nothing waits for it but the page.
  auto owned = std::make_shared<Invocation>(std::move(inv));
  const Handler* handler = &entry.handler;  // the table outlives every task
  // The context is copied, since the caller's own may be gone when the task runs; what its
  // pointers lead to must still live then.
  Runtime::Task task = [owned, handler, ctx] { run_guarded(*handler, *owned, ctx); };
  // A blocking set_app_setting goes to the lane, where wait_for_blocking_calls can wait for it at
  // exit; asynchronous commands go to the runtime directly.
  if (entry.mode == Mode::Sync)
    sync_lane_->post(*ctx.runtime, std::move(task));
  else if (entry.blocks)
    ctx.runtime->spawn_blocking(std::move(task));
  else
    ctx.runtime->spawn(std::move(task));
  return true;
}

std::optional<Mode> CommandTable::mode_of(std::string_view name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second.mode;
}

std::vector<std::string> CommandTable::answered_on_caller() const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries_)
    if (entry.mode == Mode::Sync && !entry.blocks) names.push_back(name);
  // Sorted so that the result does not depend on the order in which the table keeps its entries.
  std::sort(names.begin(), names.end());
  return names;
}

// A success text is handed over as it stands, while an error is masked and quoted by reject_text.
void CommandTable::answer(Invocation& inv, Result<std::string> outcome) {
  if (outcome.ok())
    inv.responder->resolve(std::move(outcome.value()));
  else
    inv.responder->reject_text(outcome.error());
}

}  // namespace tw::cmd
