/*
 * Installs the interrupt handlers before the run starts, and flushes the console before handing
 * back the run's status.
 */
#include <string_view>
#include <vector>

#include "driver/console.h"
#include "driver/run.h"
#include "driver/signals.h"

int main(int argc, char** argv) {
  tinkra::install_interrupt_handlers();
  std::vector<std::string_view> words(argv, argv + argc);
  tinkra::Console console(1);
  int status = tinkra::run_tinkra(words, console);
  console.flush();
  return status;
}
