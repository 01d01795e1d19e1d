#pragma once
// The shell's own operations ("plugin:window|close", "plugin:event|emit", ...)
// by identifier. Facilities add theirs when they are set up; the bridge runs
// them after the capability check, on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/command_table.h"
#include "base/json.h"
#include "base/result.h"

namespace tw::shell {

struct OpCall {
  std::string name;
  json::Value args;    // an object (empty when the page sent none)
  std::string window;  // label of the calling window
  std::shared_ptr<cmd::Responder> responder;
};

using OpHandler = std::function<void(OpCall&)>;

// The string under `key`; empty when it is missing or no string.
inline std::string text_arg(const json::Value& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The answer of an operation that gives back nothing: null, or its error text.
inline void answer_status(OpCall& call, const Status& status) {
  if (status)
    call.responder->resolve("null");
  else
    call.responder->reject_text(status.error());
}

class OperationTable {
 public:
  void add(std::string name, OpHandler handler) { ops_[std::move(name)] = std::move(handler); }
  // False (call unanswered) when no such operation exists. An operation that
  // throws answers its call with the exception's text.
  bool run(OpCall& call) const {
    auto it = ops_.find(call.name);
    if (it == ops_.end()) return false;
    try {
      it->second(call);
    } catch (const std::exception& e) {
      call.responder->reject_text(e.what());
    } catch (...) {
      call.responder->reject_text(cmd::thrown_error(call.name));
    }
    return true;
  }

 private:
  std::map<std::string, OpHandler, std::less<>> ops_;
};

}  // namespace tw::shell
