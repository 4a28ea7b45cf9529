/*
 * Empties lists of requests or drops only the finished entries; erasing an element destroys the
 * request it owns, and an entry without a request stays queued.
 */
#include "core/http/HttpRequestList.h"

#include <algorithm>

namespace kor::net {

void HttpRequestList::DeleteAll(std::vector<HttpRequestPtr>& list) { list.clear(); }

void HttpRequestQueue::RemoveFinished(std::vector<Entry>& queue)
{
    std::erase_if(queue, [](const Entry& entry) {
        if (!entry.request)
            return false;
        const HttpRequest::State state = entry.request->GetState();
        return state == HttpRequest::kDone || state == HttpRequest::kFailed;
    });
}

}  // namespace kor::net
