#pragma once
// The table of named commands the page can call, and the decoding of their
// arguments. Each module declares its commands through
// `register_commands(CommandTable&)`; the application builds the table once at
// start-up and hands every call to `dispatch`. A body that throws answers its
// call with the exception's text.
//
//   table.add("greet", Mode::Sync, greet_body, Arg<std::string>("name"));
//   table.add("start_gateway", Mode::Async, body, App{}, Opt<std::string>("tidewickBin"));
//
// Argument kinds and their errors live here, once; bodies return a value, a
// `Result<T>` (rejected with the error text), or nothing (null).
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/app_handle.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"
#include "base/serial_lane.h"

namespace tw::cmd {

// A call that carried raw bytes instead of a JSON value.
struct RawBytes {
  std::string bytes;
};

// Answers one call of the page. Only the first answer is delivered.
class Responder {
 public:
  virtual ~Responder() = default;
  void resolve(std::string json_text) { answer(true, std::move(json_text)); }
  void reject(std::string json_text) { answer(false, std::move(json_text)); }
  // Rejects with a plain text (sent as a JSON string).
  void reject_text(std::string_view text);
  bool answered() const { return answered_.load(); }

 protected:
  virtual void deliver(bool ok, std::string json_text) = 0;

 private:
  void answer(bool ok, std::string json_text) {
    if (answered_.exchange(true)) return;
    deliver(ok, std::move(json_text));
  }
  std::atomic<bool> answered_{false};
};

struct Invocation {
  std::string name;
  std::variant<json::Value, RawBytes> args;
  std::string window;  // label of the calling window
  std::shared_ptr<Responder> responder;
};

// Pieces of state registered by the set-up step and injected into bodies.
class StateRegistry {
 public:
  template <typename T>
  void manage(std::shared_ptr<T> state) {
    items_[std::type_index(typeid(T))] = std::move(state);
  }
  template <typename T>
  std::shared_ptr<T> get() const {
    auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

// What the dispatcher hands to every call.
struct Context {
  AppHandle* app = nullptr;
  Runtime* runtime = nullptr;
  const StateRegistry* state = nullptr;
};

enum class Mode { Sync, Async };

// ---- argument declarations -------------------------------------------------

// How a JSON value decodes into T; the error is the decoder's description.
template <typename T>
struct ArgDecoder;

std::string describe_json(const json::Value& v);  // "string \"x\"", "integer `5`", ...
std::string invalid_type(const json::Value& v, std::string_view wanted);
std::string invalid_value(const json::Value& v, std::string_view wanted);

template <typename Int>
Result<Int> decode_integer(const json::Value& v, std::string_view wanted) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return err(invalid_value(v, wanted));
    return static_cast<Int>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      // Values built in code hold non-negative numbers as signed ones.
      if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<Int>::max())
        return err(invalid_value(v, wanted));
      return static_cast<Int>(i);
    } else {
      if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max())
        return err(invalid_value(v, wanted));
      return static_cast<Int>(i);
    }
  }
  return err(invalid_type(v, wanted));
}

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const json::Value& v) {
    if (!v.is_string()) return err(invalid_type(v, "a string"));
    return v.get<std::string>();
  }
  // Moves the text out of the call's arguments: a call carries megabytes at
  // times, and each key is decoded once.
  static Result<std::string> take(json::Value& v) {
    if (!v.is_string()) return err(invalid_type(v, "a string"));
    return std::move(v.get_ref<std::string&>());
  }
};

// Decodes the value, moving out of it where the decoder can (see `take`).
template <typename T>
Result<T> decode_arg(json::Value& v) {
  if constexpr (requires { ArgDecoder<T>::take(v); })
    return ArgDecoder<T>::take(v);
  else
    return ArgDecoder<T>::decode(v);
}
template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const json::Value& v) {
    if (!v.is_boolean()) return err(invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
};
template <>
struct ArgDecoder<std::uint16_t> {
  static Result<std::uint16_t> decode(const json::Value& v) {
    return decode_integer<std::uint16_t>(v, "u16");
  }
};
template <>
struct ArgDecoder<std::uint32_t> {
  static Result<std::uint32_t> decode(const json::Value& v) {
    return decode_integer<std::uint32_t>(v, "u32");
  }
};
template <>
struct ArgDecoder<std::int32_t> {
  static Result<std::int32_t> decode(const json::Value& v) {
    return decode_integer<std::int32_t>(v, "i32");
  }
};
template <>
struct ArgDecoder<std::uint64_t> {
  static Result<std::uint64_t> decode(const json::Value& v) {
    return decode_integer<std::uint64_t>(v, "u64");
  }
};
template <>
struct ArgDecoder<std::int64_t> {
  static Result<std::int64_t> decode(const json::Value& v) {
    return decode_integer<std::int64_t>(v, "i64");
  }
};
template <>
struct ArgDecoder<json::Value> {
  static Result<json::Value> decode(const json::Value& v) { return v; }
};
template <typename T>
struct ArgDecoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const json::Value& v) {
    if (!v.is_array()) return err(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = ArgDecoder<T>::decode(item);
      if (!r) return err(r.error());
      out.push_back(std::move(r.value()));
    }
    return out;
  }
};
// Records: a type with `static Result<T> from_arg(const json::Value&)`.
template <typename T>
concept ArgRecord = requires(const json::Value& v) {
  { T::from_arg(v) } -> std::same_as<Result<T>>;
};
template <ArgRecord T>
struct ArgDecoder<T> {
  static Result<T> decode(const json::Value& v) { return T::from_arg(v); }
};

std::string missing_key_error(std::string_view command, std::string_view key);
std::string invalid_args_error(std::string_view command, std::string_view key,
                               std::string_view error);
std::string bytes_payload_error(std::string_view command, std::string_view key);

// The value under `key`, or nullptr when absent (or the arguments are no object).
// Fails on a raw byte payload.
Result<const json::Value*> lookup_key(const Invocation& inv, std::string_view key);
Result<json::Value*> lookup_key(Invocation& inv, std::string_view key);

// A required argument read under its camelCase key.
template <typename T>
struct Arg {
  using type = T;
  std::string_view key;
  explicit constexpr Arg(std::string_view k) : key(k) {}
  Result<T> decode(Invocation& inv, const Context&) const {
    auto found = lookup_key(inv, key);
    if (!found) return err(found.error());
    json::Value* v = found.value();
    if (v == nullptr) return err(missing_key_error(inv.name, key));
    // The other decoders already name what they want when given null; a
    // record may accept forms of its own, but null is never one of them.
    if constexpr (ArgRecord<T>) {
      if (v->is_null()) return err(invalid_args_error(inv.name, key, invalid_type(*v, "a map")));
    }
    auto r = decode_arg<T>(*v);
    if (!r) return err(invalid_args_error(inv.name, key, r.error()));
    return r;
  }
};

// An optional argument: absent key and null both give std::nullopt.
template <typename T>
struct Opt {
  using type = std::optional<T>;
  std::string_view key;
  explicit constexpr Opt(std::string_view k) : key(k) {}
  Result<std::optional<T>> decode(Invocation& inv, const Context&) const {
    auto found = lookup_key(inv, key);
    if (!found) return err(found.error());
    json::Value* v = found.value();
    if (v == nullptr || v->is_null()) return std::optional<T>{};
    auto r = decode_arg<T>(*v);
    if (!r) return err(invalid_args_error(inv.name, key, r.error()));
    return std::optional<T>(std::move(r.value()));
  }
};

// Injects the application handle.
struct App {
  using type = std::reference_wrapper<AppHandle>;
  Result<type> decode(const Invocation&, const Context& ctx) const { return std::ref(*ctx.app); }
};

// Injects a piece of registered state; `param` names it in the error.
template <typename T>
struct State {
  using type = std::shared_ptr<T>;
  std::string_view param;
  explicit constexpr State(std::string_view p) : param(p) {}
  Result<type> decode(const Invocation& inv, const Context& ctx) const;
};

std::string missing_state_error(std::string_view command, std::string_view param);
// The answer of a body that threw something other than a std::exception.
std::string thrown_error(std::string_view command);

template <typename T>
Result<std::shared_ptr<T>> State<T>::decode(const Invocation& inv, const Context& ctx) const {
  auto s = ctx.state ? ctx.state->get<T>() : nullptr;
  if (!s) return err(missing_state_error(inv.name, param));
  return s;
}

// ---- result encoding -------------------------------------------------------

std::string encode_text(std::string_view s);  // a JSON string

template <typename T>
std::string encode_result(const T& v) {
  if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, std::nullptr_t>) {
    return "null";
  } else if constexpr (std::is_same_v<T, json::Value> || std::is_same_v<T, json::Record>) {
    return json::to_text(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return encode_text(v);
  } else if constexpr (requires {
                         typename T::value_type;
                         v.has_value();
                       }) {
    return v ? encode_result(*v) : std::string("null");
  } else {
    json::Record j = v;  // records: to_json(ordered_json&, const T&)
    return json::to_text(j);
  }
}

// ---- the table -------------------------------------------------------------

class CommandTable {
 public:
  using Handler = std::function<void(Invocation&, const Context&)>;

  template <typename Body, typename... Decls>
  void add(std::string name, Mode mode, Body body, Decls... decls) {
    entries_[std::move(name)] = Entry{mode, false, handler_of(std::move(body), decls...)};
  }

  // A command whose body waits for another program, the network or the disk
  // (a write with its flush, a read of a file). Whatever its mode, it never
  // runs on the caller's thread (the window's): an asynchronous one runs on
  // the blocking pool, a synchronous one on the lane of synchronous calls,
  // which runs them one at a time in the order they came, so that their
  // answers and effects keep the order the page gave them.
  template <typename Body, typename... Decls>
  void add_blocking(std::string name, Mode mode, Body body, Decls... decls) {
    entries_[std::move(name)] = Entry{mode, true, handler_of(std::move(body), decls...)};
  }

  // Answers the call (now, or from a task of the run time) and returns true;
  // returns false for a name that is not in the table, leaving it unanswered.
  bool dispatch(Invocation inv, const Context& ctx) const;

  bool contains(std::string_view name) const { return entries_.count(std::string(name)) != 0; }
  std::optional<Mode> mode_of(std::string_view name) const;
  // The commands answered on the caller's thread (synchronous and not
  // blocking), by name.
  std::vector<std::string> answered_on_caller() const;
  std::size_t size() const { return entries_.size(); }

  // Waits, at most `limit`, until the synchronous calls taken off the
  // caller's thread have been answered (before the program ends); false on
  // time-out.
  bool wait_for_blocking_calls(std::chrono::milliseconds limit) const {
    return sync_lane_->wait_idle(limit);
  }

 private:
  struct Entry {
    Mode mode;
    bool blocks;
    Handler handler;
  };

  template <typename Body, typename... Decls>
  static Handler handler_of(Body body, Decls... decls) {
    return [body = std::move(body), decls...](Invocation& inv, const Context& ctx) {
      run(inv, ctx, body, decls...);
    };
  }

  template <typename Body, typename... Decls>
  static void run(Invocation& inv, const Context& ctx, const Body& body, const Decls&... decls) {
    std::tuple<std::optional<typename Decls::type>...> values;
    std::string failure;
    bool ok = decode_all(inv, ctx, values, failure, std::index_sequence_for<Decls...>{}, decls...);
    if (!ok) {
      inv.responder->reject_text(failure);
      return;
    }
    answer(inv,
           std::apply([&](auto&... v) { return invoke_body(body, std::move(*v)...); }, values));
  }

  template <typename Tuple, std::size_t... I, typename... Decls>
  static bool decode_all(Invocation& inv, const Context& ctx, Tuple& values, std::string& failure,
                         std::index_sequence<I...>, const Decls&... decls) {
    // Left to right; the first failure stops the rest.
    return ([&] {
      auto r = decls.decode(inv, ctx);
      if (!r) {
        failure = r.error();
        return false;
      }
      std::get<I>(values).emplace(std::move(r.value()));
      return true;
    }() && ...);
  }

  // Normalises the body's outcome to Result<encoded text>.
  template <typename Body, typename... A>
  static Result<std::string> invoke_body(const Body& body, A&&... a) {
    using R = std::invoke_result_t<const Body&, A...>;
    if constexpr (std::is_void_v<R>) {
      body(std::forward<A>(a)...);
      return std::string("null");
    } else if constexpr (requires(R r) {
                           r.ok();
                           r.error();
                         }) {
      auto r = body(std::forward<A>(a)...);
      if (!r.ok()) return err(std::string(r.error()));
      if constexpr (requires { r.value(); }) {
        return encode_result(r.value());
      } else {
        return std::string("null");
      }
    } else {
      return encode_result(body(std::forward<A>(a)...));
    }
  }

  static void answer(Invocation& inv, Result<std::string> outcome);

  std::map<std::string, Entry, std::less<>> entries_;
  std::shared_ptr<SerialLane> sync_lane_ = std::make_shared<SerialLane>();
};

}  // namespace tw::cmd
