// Builds other than Windows have no WinHTTP: requests pass the same checks as
// on Windows and then fail with a message instead of touching the network.
#include "util/online_catalog_http.hpp"

namespace vl::online_catalog {

TransportResponse WinHttpTransport::get(const TransportRequest& request) {
    TransportResponse response;
    if (!check_request(request, response)) return response;
    response.error = "HTTP transport is unavailable on this platform";
    return response;
}

}  // namespace vl::online_catalog
