#pragma once

namespace kor {

// The answer of every content lookup and asset task: one of three objects made once for the
// process (Failed, Pending, Ready). Results are handed out by reference and compared by identity,
// so there is never a null or a fourth kind.
//   Ready    the answer is complete; the out-parameters hold the data.
//   Pending  not available yet (asked for, or refused by a cap); ask again later.
//   Failed   the thing does not exist in what is loaded; asking again gives the same answer.
class LoadResult {
public:
    static const LoadResult& Failed();
    static const LoadResult& Pending();
    static const LoadResult& Ready();

    bool IsFailed() const { return this == &Failed(); }
    bool IsPending() const { return this == &Pending(); }
    bool IsReady() const { return this == &Ready(); }
    // "Failed", "Pending" or "Ready".
    const char* GetName() const { return m_name; }

    bool operator==(const LoadResult& other) const { return this == &other; }

    LoadResult(const LoadResult&) = delete;
    LoadResult& operator=(const LoadResult&) = delete;

private:
    explicit constexpr LoadResult(const char* name) : m_name(name) {}

    const char* m_name;
};

}  // namespace kor
