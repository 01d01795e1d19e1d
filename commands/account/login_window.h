#pragma once
// The commands around the login window and the login page.
#include <string>

#include "base/app_handle.h"
#include "base/result.h"

namespace tw::commands::account {

// Opens the login page in the user's default browser.
Status open_login_page(const std::string& base);

// Shows a fresh login window (an open one is destroyed first).
Status open_login_window(AppHandle& app, const std::string& base);

// Clears the login window's browsing data and destroys it; nothing without one.
void clear_login_session(AppHandle& app);

}  // namespace tw::commands::account
