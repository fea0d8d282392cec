/*
 * Sorts load errors into failure kinds, by domain first and code second, and joins the texts of
 * the certificate flags that are set. Neither function keeps or frees what it is given, and both
 * have a general answer for what they do not recognise.
 */
#include "platform/gtk/load_failure_gtk.hpp"

namespace bw::platform {

LoadFailureKind failure_kind(const GError* error) {
  if (!error) return LoadFailureKind::Other;
  // A cancelled load can be reported by WebKit or by GIO; both end as the same kind.
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    return LoadFailureKind::Cancelled;
  }
  // The whole domain counts, whatever the code.
  if (error->domain == WEBKIT_POLICY_ERROR) return LoadFailureKind::Interrupted;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::NameNotResolved;
  if (error->domain == G_TLS_ERROR) return LoadFailureKind::Tls;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED: return LoadFailureKind::Cancelled;
      case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailureKind::ConnectionRefused;
      case G_IO_ERROR_CONNECTION_CLOSED: return LoadFailureKind::ConnectionReset;
      case G_IO_ERROR_TIMED_OUT: return LoadFailureKind::TimedOut;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return LoadFailureKind::Unreachable;
      default: break;
    }
  }
  return LoadFailureKind::Other;
}

std::string certificate_problem(GTlsCertificateFlags errors) {
  struct Flag {
    GTlsCertificateFlags flag;
    const char* text;
  };
  static constexpr Flag kFlags[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "its certificate is not signed by a trusted authority"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "its certificate is for another address"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "its certificate is not valid yet"},
      {G_TLS_CERTIFICATE_EXPIRED, "its certificate has expired"},
      {G_TLS_CERTIFICATE_REVOKED, "its certificate has been revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "its certificate uses an insecure algorithm"},
  };
  std::string out;
  // The texts follow the table's order: expired together with a wrong identity gives "its
  // certificate is for another address; its certificate has expired".
  for (const Flag& f : kFlags) {
    if (!(errors & f.flag)) continue;
    out += out.empty() ? "" : "; ";
    out += f.text;
  }
  // Reached with no flags set, or only ones outside the table, such as the generic error.
  return out.empty() ? "its certificate could not be verified" : out;
}

}  // namespace bw::platform
