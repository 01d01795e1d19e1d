/*
 * Reads the session through copies taken under its lock, so the helpers build their texts and
 * bodies after the lock is released.
 */
#include "commands/token/session.h"

namespace tw::commands::token {

std::optional<SessionFields> TokenSession::snapshot() {
  std::optional<SessionFields> copy;
  // The result of with() can be ignored: when the lock is poisoned the lambda does not run and
  // copy stays empty.
  with([&](const SessionFields& f) { copy = f; });
  return copy;
}

bool TokenSession::reset() {
  return with([](SessionFields& f) { f = SessionFields{}; });
}

TokenSession& TokenSession::shared() {
  static TokenSession session;
  return session;
}

std::optional<std::string> session_user_id_text(TokenSession& session) {
  auto fields = session.snapshot();
  if (!fields || !fields->user_id) return std::nullopt;
  return std::to_string(*fields->user_id);
}

void add_session_credentials(TokenSession& session, json::Value& body) {
  auto fields = session.snapshot();
  // With only one of the two set, neither is added.
  if (!fields || !fields->user_token || !fields->pcid) return;
  body["pcid"] = *fields->pcid;
  body["user_token"] = *fields->user_token;
}

}  // namespace tw::commands::token
