// Content sniffing by leading bytes: a list of known file signatures (executables, images, audio and video, fonts,
// office documents, archives, HTML, XML and shell scripts), checked in that order.
#pragma once

#include <optional>
#include <string_view>

namespace qw {

// The media type of the first signature that matches, or nothing.
std::optional<std::string_view> sniff_media_type(std::string_view bytes);

}  // namespace qw
