#include "platform/shell/bridge_script.h"

#include "base/json.h"
#include "platform/shell/app_context.h"

namespace tw::shell {

namespace {
constexpr std::string_view kScript = R"js(
(function (label, scheme, host) {
  if (window.location.protocol !== scheme + ':' || window.location.host !== host) return;
  if (window.top !== window) return;
  if (window.__TIDEWICK__) return;
  var channel = window.webkit.messageHandlers.tw;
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
  function deliver(event, payload) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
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

std::string bridge_script(std::string_view window_label) {
  std::string out(kScript);
  out += json::to_text(json::Value(std::string(window_label)));
  out += ",";
  out += json::to_text(json::Value(std::string(kAppScheme)));
  out += ",";
  out += json::to_text(json::Value(std::string(kAppHost)));
  out += ");";
  return out;
}

}  // namespace tw::shell
