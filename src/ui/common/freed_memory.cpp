/*
 * Asks the C library's allocator to release its free memory, keeping no reserve.
 */
#include "ui/common/freed_memory.h"

#include <malloc.h>

namespace tramilo {

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace tramilo
