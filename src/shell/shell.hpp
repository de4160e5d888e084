// The desktop shell: GTK 3 windows showing the page in WebKitGTK views.
#pragma once

namespace ql::shell {

// Starts the program and runs its main loop; returns the exit code.
int run(int argc, char** argv);

}  // namespace ql::shell
