#include "platform/mapped_pages.h"

#include <sys/mman.h>

namespace service::platform {

void release_mapped_pages(const void* start, std::size_t size) {
  // Mapped read-only from offset 0: whole pages, nothing written to lose.
  madvise(const_cast<void*>(start), size, MADV_DONTNEED);
}

}  // namespace service::platform
