#include "platform/mapped_pages.h"

#include <windows.h>

namespace service::platform {

void release_mapped_pages(const void* start, std::size_t size) {
  // On pages that are not locked, VirtualUnlock takes them out of the working set (and fails, which is expected).
  VirtualUnlock(const_cast<void*>(start), size);
}

}  // namespace service::platform
