#include "desktop/secret/secret_store.hpp"

#include <libsecret/secret.h>

#include <functional>
#include <mutex>
#include <string>

namespace ql::desktop {

namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.quiplocker.app.Secret",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &kSchema;
}

// One call in flight. Heap-held, because a call abandoned at its limit may
// still finish later and must find its state alive.
struct Pending {
  GAsyncResult* result = nullptr;
  bool abandoned = false;
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->abandoned) {
    delete pending;
    return;
  }
  pending->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean keep_ticking(gpointer) {
  return G_SOURCE_CONTINUE;
}

gboolean cancel_now(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// Runs one asynchronous libsecret call to its end on a context of our own, so
// the program's main loop is not re-entered, and gives up at `limit`. The one
// context serves every call, so what libsecret ties to the context of its
// first call (its service proxy) keeps being dispatched later.
GAsyncResult* run_with_limit(std::chrono::milliseconds limit,
                             const std::function<void(GCancellable*, Pending*)>& start) {
  static std::mutex mutex;
  static GMainContext* context = g_main_context_new();
  const std::lock_guard lock(mutex);
  g_main_context_push_thread_default(context);

  auto* pending = new Pending;
  GCancellable* cancellable = g_cancellable_new();
  start(cancellable, pending);

  GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(timer, cancel_now, cancellable, nullptr);
  g_source_attach(timer, context);
  // Woken every 100 ms to look at the clock, in case a cancelled call never
  // reports back.
  GSource* tick = g_timeout_source_new(100);
  g_source_set_callback(tick, keep_ticking, nullptr, nullptr);
  g_source_attach(tick, context);
  const gint64 give_up = g_get_monotonic_time() + (limit.count() + 1000) * 1000;
  while (pending->result == nullptr && g_get_monotonic_time() < give_up) {
    g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);

  GAsyncResult* result = pending->result;
  if (result == nullptr) {
    pending->abandoned = true;  // freed by its late answer, if one ever comes
  } else {
    delete pending;
  }
  return result;
}

}  // namespace

std::optional<std::string> LibsecretStore::load(std::string_view name) {
  const std::string key(name);
  GAsyncResult* result = run_with_limit(limit_, [&](GCancellable* cancellable, Pending* pending) {
    secret_password_lookup(schema(), cancellable, on_ready, pending, "name", key.c_str(),
                           static_cast<char*>(nullptr));
  });
  if (result == nullptr) return std::nullopt;
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_finish(result, &error);
  g_object_unref(result);
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  if (secret == nullptr) return std::nullopt;
  std::string out(secret);
  secret_password_free(secret);
  return out;
}

bool LibsecretStore::save(std::string_view name, std::string_view secret) {
  const std::string key(name);
  const std::string value(secret);
  const std::string label = "Quiplocker " + key;
  GAsyncResult* result = run_with_limit(limit_, [&](GCancellable* cancellable, Pending* pending) {
    secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                          cancellable, on_ready, pending, "name", key.c_str(),
                          static_cast<char*>(nullptr));
  });
  if (result == nullptr) return false;
  GError* error = nullptr;
  const gboolean ok = secret_password_store_finish(result, &error);
  g_object_unref(result);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return ok != FALSE;
}

}  // namespace ql::desktop
