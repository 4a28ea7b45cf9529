#pragma once

#include "sk2client/services/ErrorReporter.h"

#include <cstdint>

namespace kor {

// The error reporter's POST over kor::net::HttpRequest, run on the calling thread (the crash
// sink's thread for crash reports). Needs an HttpLibraryScope while it posts.
class HttpErrorReportPoster final : public ErrorReportPoster {
public:
    static constexpr std::int32_t kTimeoutSeconds = 10;

    int Post(const std::string& url, const std::string& body, const std::string& contentType) override;
};

}  // namespace kor
