// Native dialogs for the page: message boxes and the GTK file chooser, run
// modally on the main thread over the calling window.
#include "platform/shell/facilities.h"
#include "platform/shell/gtk_app.h"

namespace tw::shell {

namespace {

// A missing key and a value of another type, such as the string "true" or the number 1, both count
// as false.
bool bool_arg(const json::Value& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Null when the app is not a GtkApp or the window is already gone; the dialogs then open without a
// parent instead of failing.
GtkWindow* parent_of(App& app, const std::string& label) {
  auto* gtk = dynamic_cast<GtkApp*>(&app);
  WindowEntry* e = gtk ? gtk->find(label) : nullptr;
  return e ? e->window : nullptr;
}

// A missing or unknown kind falls through to the information style.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Shows a message box; `question` adds a second button. Answers true for OK/Yes.
bool message_box(GtkWindow* parent, const json::Value& args, bool question) {
  // The text goes in as an argument of "%s", so a percent sign in the page's message is shown as
  // it is and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : message_type(text_arg(args, "kind")), GTK_BUTTONS_NONE,
      "%s", text_arg(args, "message").c_str());
  auto title = text_arg(args, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto ok = text_arg(args, "okLabel");
  auto cancel = text_arg(args, "cancelLabel");
  // Buttons appear in the order they are added, so the cancel button has to come before the OK
  // button.
  if (question)
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.empty() ? "取消" : cancel.c_str(),
                          GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok.empty() ? "确定" : ok.c_str(), GTK_RESPONSE_OK);
  // This runs a nested main loop until the user answers, so other handlers can run in the
  // meantime. Escape or closing the box gives a response other than OK, which counts as false.
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK;
}

// Answers null when the user cancels, an array of paths when `multiple` applies, and otherwise a
// single path. Saving takes precedence over the other flags: with `save` set, `directory` and
// `multiple` have no effect.
json::Value file_chooser(GtkWindow* parent, const json::Value& args, bool save) {
  bool directory = bool_arg(args, "directory");
  bool multiple = !save && bool_arg(args, "multiple");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto title = text_arg(args, "title");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  auto start = text_arg(args, "defaultPath");
  // A start path that is an existing directory becomes the current folder in each mode, so this
  // test comes before the choice between saving and opening.
  if (!start.empty()) {
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(fc, start.c_str());
    else if (save)
      gtk_file_chooser_set_current_name(fc, start.c_str());
    else
      gtk_file_chooser_set_filename(fc, start.c_str());
  }
  json::Value result = nullptr;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (multiple) {
      result = json::Value::array();
      // The caller owns both the list and the strings in it: each name is freed after it is copied
      // into the result, then the list itself.
      GSList* names = gtk_file_chooser_get_filenames(fc);
      for (GSList* n = names; n; n = n->next) {
        result.push_back(static_cast<const char*>(n->data));
        g_free(n->data);
      }
      g_slist_free(names);
    } else if (gchar* name = gtk_file_chooser_get_filename(fc)) {
      result = name;
      g_free(name);
    }
  }
  // A native chooser is a plain object and not a widget, so it is released with an unref where the
  // message box uses gtk_widget_destroy.
  g_object_unref(chooser);
  return result;
}

// Each handler runs its dialog to the end and then resolves the call with JSON text. The handlers
// hold `app` by reference and sit in the app's own operation table.
class Dialogs final : public Facility {
 public:
  std::string_view name() const override { return "dialog"; }
  Status setup(App& app) override {
    auto& ops = app.operations();
    ops.add("plugin:dialog|message", [&app](OpCall& c) {
      message_box(parent_of(app, c.window), c.args, false);
      c.responder->resolve("null");
    });
    // One handler serves both `ask` and `confirm`, so the two give the same box and the same true
    // or false answer.
    auto question = [&app](OpCall& c) {
      bool yes = message_box(parent_of(app, c.window), c.args, true);
      c.responder->resolve(yes ? "true" : "false");
    };
    ops.add("plugin:dialog|ask", question);
    ops.add("plugin:dialog|confirm", question);
    // The JSON text distinguishes the outcomes for the page: `null` for a cancelled dialog, a
    // quoted string for one path, an array for several.
    ops.add("plugin:dialog|open", [&app](OpCall& c) {
      c.responder->resolve(json::to_text(file_chooser(parent_of(app, c.window), c.args, false)));
    });
    ops.add("plugin:dialog|save", [&app](OpCall& c) {
      c.responder->resolve(json::to_text(file_chooser(parent_of(app, c.window), c.args, true)));
    });
    return {};
  }
};

}  // namespace

std::unique_ptr<Facility> dialogs() {
  return std::make_unique<Dialogs>();
}

}  // namespace tw::shell
