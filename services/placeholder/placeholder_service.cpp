/*
 * Stores the name that name() later returns as a view.
 */
#include "services/placeholder/placeholder_service.hpp"

namespace bw::services::placeholder {

PlaceholderService::PlaceholderService(std::string name) : name_(std::move(name)) {}

}  // namespace bw::services::placeholder
