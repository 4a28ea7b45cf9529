#pragma once

#include "core/http/HttpRequest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::net {

// Lists of owned requests kept by the web-service callers.
struct HttpRequestList {
    // Destroys every request (waiting for running ones to abort), then empties the list.
    static void DeleteAll(std::vector<HttpRequestPtr>& list);
};

struct HttpRequestQueue {
    struct Entry {
        std::uint8_t kind = 0;
        std::string text;
        HttpRequestPtr request;
    };
    // Removes, keeping the order of the rest, every entry whose request has finished (done or
    // failed), destroying those requests.
    static void RemoveFinished(std::vector<Entry>& queue);
};

}  // namespace kor::net
