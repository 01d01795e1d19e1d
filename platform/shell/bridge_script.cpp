/*
 * Builds the text of the page-side bridge. The script is kept as a function expression that stops
 * at the opening parenthesis of its own call; bridge_script appends the arguments and closes it.
 * In the page, calls go out as JSON text over the named channel and come back as a promise, while
 * events are handed to the handlers that listen has stored by event and id.
 */
#include "platform/shell/bridge_script.h"

#include "base/json.h"
#include "platform/host/secure_random.h"
#include "platform/shell/app_context.h"

namespace tw::shell {

namespace {
// The three early returns leave other origins, sub-frames and a page that already has the bridge
// untouched. A handler is stored only once the shell has answered with its id. unlisten drops the
// handler before telling the shell, so delivery stops even if that call fails. deliver parses the
// payload once, so the handlers of one event share the object, and a handler that throws is logged
// without stopping the rest.
constexpr std::string_view kScript = R"js(
(function (label, scheme, host, channelName, clipboardNotice) {
  if (window.location.protocol !== scheme + ':' || window.location.host !== host) return;
  if (window.top !== window) return;
  if (window.__TIDEWICK__) return;
  var channel = window.webkit.messageHandlers[channelName];
  var parse = JSON.parse;
  // The shell grants a clipboard read only when this frame announced it.
  var clipboard = navigator.clipboard;
  if (clipboard && clipboard.readText) {
    var readText = clipboard.readText.bind(clipboard);
    clipboard.readText = function () {
      channel.postMessage(clipboardNotice);
      return readText();
    };
  }
  var listeners = new Map();
  function invoke(cmd, args) {
    var message = JSON.stringify({ cmd: cmd, args: args === undefined ? {} : args });
    return channel.postMessage(message).then(function (text) {
      var reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }
  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: event }).then(function (id) {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return function unlisten() {
        var forEvent = listeners.get(event);
        if (forEvent) forEvent.delete(id);
        return invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    });
  }
  // The payload comes as the JSON text the program wrote, so its members
  // keep the program's order.
  function deliver(event, payloadText) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
    var payload = parse(payloadText);
    forEvent.forEach(function (handler, id) {
      try { handler({ event: event, id: id, payload: payload }); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, '__TIDEWICK__', {
    value: Object.freeze({ invoke: invoke, listen: listen, windowLabel: label, __event: deliver }),
    writable: false, configurable: false, enumerable: false
  });
})()js";
}  // namespace

Result<std::string> new_channel_name() {
  // 16 random bytes make the 32 digits; without them there is no name at all, rather than a
  // predictable one.
  auto digits = host::random_hex(16);
  if (!digits) return err(digits.error());
  return "tw_" + *digits;
}

std::string bridge_script(std::string_view window_label, std::string_view channel) {
  std::string out(kScript);
  const char* separator = "";
  // The order must match the parameters of the script's function: label, scheme, host,
  // channelName, clipboardNotice.
  for (std::string_view arg : {window_label, kAppScheme, kAppHost, channel, kClipboardReadNotice}) {
    out += separator;
    // Written as JSON, each argument is a quoted literal, so a quote or backslash inside it cannot
    // end the string early.
    out += json::to_text(json::Value(std::string(arg)));
    separator = ",";
  }
  return out + ");";
}

}  // namespace tw::shell
