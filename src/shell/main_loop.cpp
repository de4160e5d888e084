// The one way onto the GTK main loop, for our own code and the back end's.
#include "shell/internal.hpp"

namespace ql::shell {

void post_to_main(std::function<void()> fn, OnMainThread on_main) {
  if (on_main == OnMainThread::RunAtOnce && g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool ShellMainLoop::is_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

// The back end posts to have something run after what runs now (a window
// mapped before it is asked for the focus), so even the main thread queues.
bool ShellMainLoop::post(std::function<void()> task) {
  post_to_main(std::move(task), OnMainThread::Queue);
  return true;
}

}  // namespace ql::shell
