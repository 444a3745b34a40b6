// Calls from this process to a server process: placeholder until the transport lands.
#include "Rows.h"

namespace cfgsvr_bench {
void registerRemoteRows() {}
}  // namespace cfgsvr_bench
