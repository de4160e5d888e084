// The program's entry: everything happens in run().
#include "shell/shell.hpp"

int main(int argc, char** argv) {
  return ql::shell::run(argc, argv);
}
