// The reference of the bridge round trip: a bare WebKitGTK window whose page
// calls a script-message handler with a reply, the way our bridge does, and
// gets back an answer of the same size at once (no decoding, no command).
// Runs bridge_round_trip.js and prints its result as JSON on one line.
//   bare_bridge <bridge_round_trip.js>   (needs a display)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Answers in the envelope our bridge uses, with a text as long as the message.
// It reads and answers through the same byte calls as our bridge (no extra
// length count, no second copy of the answer), so the reference does no more
// work than a bridge must.
gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
  GBytes* message = jsc_value_to_string_as_bytes(value);
  const std::size_t size = g_bytes_get_size(message);
  g_bytes_unref(message);
  const std::string_view head = "{\"ok\":true,\"value\":\"";
  auto* envelope = new std::string;
  envelope->reserve(head.size() + size + 2);
  envelope->append(head).append(size, 'x').append("\"}");
  GBytes* bytes = g_bytes_new_with_free_func(
      envelope->data(), envelope->size(),
      [](gpointer text) { delete static_cast<std::string*>(text); }, envelope);
  JSCValue* answer = jsc_value_new_string_from_bytes(jsc_value_get_context(value), bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean on_done(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
  char* text = jsc_value_to_string(value);
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  gtk_main_quit();
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_bridge <bridge_round_trip.js>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream js;
  js << in.rdbuf();
  gtk_init(&argc, &argv);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tw", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tw", G_CALLBACK(on_call), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "done", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::done", G_CALLBACK(on_done),
                   nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  const std::string page = "<!doctype html><title>bare</title><script>" + js.str() +
                           R"(
    const channel = window.webkit.messageHandlers.tw;
    function invoke(cmd, args) {
      return channel.postMessage(JSON.stringify({ cmd, args })).then(text => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      });
    }
    bridgeRoundTrips(invoke).then(
      r => window.webkit.messageHandlers.done.postMessage(JSON.stringify(r)),
      e => window.webkit.messageHandlers.done.postMessage(JSON.stringify({ error: String(e) })));
  </script>)";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://127.0.0.1/");
  gtk_main();
  return 0;
}
