#pragma once
// The location database gives countries as ISO 3166-1 alpha-2 codes; events show the country's name.

#include <string_view>

namespace service::geo {

// The English name of a two-letter code ("FR" → "France"), or empty for a code it does not know.
std::string_view country_name(std::string_view code);

}  // namespace service::geo
