// Linux: the shell's own pages on a scheme of their own, and a scheme per
// protocol for the addresses that pages build to reach native files.
#include "app/system_forms.hpp"

namespace bw::app {

bridge::OriginForms system_origin_forms() { return bridge::OriginForms::linux(); }

bridge::TransportForms system_transport_forms() { return bridge::TransportForms::linux(); }

}  // namespace bw::app
