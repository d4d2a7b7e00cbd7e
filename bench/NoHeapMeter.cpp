// The heap meter's stand-in for programs that only time: it counts nothing and leaves the global
// operator new and delete alone, so that timed runs pay no bookkeeping per allocation. Every
// figure it gives is 0.
#include "HeapMeter.h"

namespace heapmeter {
std::size_t current() {
  return 0;
}
std::size_t peak() {
  return 0;
}
void resetPeak() {}
} // namespace heapmeter
