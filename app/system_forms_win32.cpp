// Windows: the shell's own pages on a host under localhost, as the system web
// view serves custom content, and the addresses pages build likewise.
#include "app/system_forms.hpp"

namespace bw::app {

bridge::OriginForms system_origin_forms() { return bridge::OriginForms::windows(); }

bridge::TransportForms system_transport_forms() { return bridge::TransportForms::windows(); }

}  // namespace bw::app
