#include "app/startup.h"

namespace kelvara {

int kelvara_main(int, char**) { return 0; }

}  // namespace kelvara
