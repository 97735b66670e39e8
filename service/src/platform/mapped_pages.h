#pragma once
// Hands the pages of a read-only file mapping back to the system; they are read again from the file when next
// touched. Each platform has its own call for this.

#include <cstddef>

namespace service::platform {

void release_mapped_pages(const void* start, std::size_t size);

}  // namespace service::platform
