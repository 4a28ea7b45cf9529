#pragma once

#include "content/kx5/Kx5HttpClient.h"

namespace kor {

// The content worker's HTTP fetch on the program's HTTP request object: every GET runs on the
// default thread pool. Requests are made only while a kor::net::HttpLibraryScope exists.
class Kx5HttpRequestClient final : public Kx5HttpClient {
public:
    std::unique_ptr<Kx5HttpTransfer> StartGet(const std::string& url, std::uint32_t appendZeroBytes) override;
};

}  // namespace kor
