// The reference of the window benchmark: a bare WebKitGTK window the size of
// the program's main window, showing a small page of its own or, given a
// folder, a built front end served from it through a custom scheme.
//   bare_webview [--serve DIR]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

// Opens one undecorated window and loads either the built-in page or index.html through the bench
// scheme. In the second case WebKit calls the scheme handler for each bench request, and the
// handler answers with a file below the root folder or an error. The root is set before the main
// loop runs and only read afterwards. The program ends when the window is destroyed.
constexpr const char* kSmallPage =
    "<!doctype html><html><body style='font-family:sans-serif;margin:24px'>"
    "<h1 style='color:#0369a1'>A small page</h1><p>Some text to draw.</p></body></html>";

// Empty means the built-in page is shown; otherwise request paths, which begin with a slash, are
// appended to it: "dist" and "/index.html" give "dist/index.html".
std::string g_root;

// Matches the suffix case-sensitively. The length test comes first because the subtraction after
// it would wrap around for a path shorter than the suffix.
const char* content_type_of(const std::string& path) {
  auto ends = [&](const char* s) {
    return path.size() >= std::strlen(s) &&
           path.compare(path.size() - std::strlen(s), std::string::npos, s) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* body = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // A path containing ".." is refused before any file is read, which leaves error null, so one is
  // made below.
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((g_root + path).c_str(), &body, &size, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream takes over body and releases it with g_free; the request holds its own reference,
  // so ours is dropped after finishing.
  GInputStream* stream = g_memory_input_stream_new_from_data(body, size, g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   content_type_of(path));
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // gtk_init has already removed the options it recognises, so argc counts only what is left.
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
    g_root = argv[2];
  } else if (argc != 1) {
    g_printerr("usage: bare_webview [--serve DIR]\n");
    return 2;
  }

  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both registrations and the handler must be in place before the page loads: module scripts, for
  // one, are fetched under CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 908, 688);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  if (g_root.empty())
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kSmallPage, nullptr);
  else
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
