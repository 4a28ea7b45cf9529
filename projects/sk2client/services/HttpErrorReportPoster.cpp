/*
 * Sends one error report as a blocking HTTP POST and returns the response status, or -1 when the
 * content type is refused or the request does not finish.
 */
#include "sk2client/services/HttpErrorReportPoster.h"

#include "core/http/HttpRequest.h"

namespace kor {

int HttpErrorReportPoster::Post(const std::string& url, const std::string& body, const std::string& contentType)
{
    net::HttpRequest request;
    request.SetUrl(url);
    request.SetPostBody(body);
    request.SetTotalTimeout(kTimeoutSeconds);
    // A redirect is reported as its own status, such as 302.
    request.SetFollowRedirects(false);
    if (!contentType.empty() && !request.AddHeader("Content-Type", contentType.c_str()))
        return -1;
    request.Perform();
    if (request.GetState() != net::HttpRequest::kDone)
        return -1;
    return request.GetStatus();
}

}  // namespace kor
