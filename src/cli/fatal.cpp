#include "cli/fatal.h"

#include "cli/console.h"

namespace tinkra {

void fatal_exit(Console& console, std::string_view message) {
  console.write(message);
  throw FatalStop{};
}

}  // namespace tinkra
