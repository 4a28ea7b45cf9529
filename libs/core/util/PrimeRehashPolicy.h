#pragma once

#include <cstddef>
#include <cstdint>

namespace kor::util {

// When a node hash map grows, and to how many buckets: the first prime of a fixed list that is not
// below max(elements / maximum load, buckets x growth). The list holds 2, 3, 5, ... 503, then 1031
// (nothing between 503 and 513, nor between 1006 and 1031) and grows by about 8% per entry.
struct PrimeRehashPolicy {
    float maxLoadFactor = 1.0f;
    float growthFactor = 2.0f;
    // Element count above which the next insertion rehashes; 0 for a map without buckets yet.
    std::size_t nextResize = 0;

    // The first prime of the list not below n (the last prime for anything beyond it).
    static std::size_t NextPrime(std::size_t n);
    // The largest prime of the list not above n (2 for anything below it).
    static std::size_t PreviousPrime(std::size_t n);

    // Whether inserting insertCount more elements into a map of elementCount elements in
    // bucketCount buckets needs more buckets: 0 when not, else the new bucket count.
    std::size_t RehashFor(std::size_t bucketCount, std::size_t elementCount, std::size_t insertCount);
    // Records that the map now has bucketCount buckets.
    void SetBucketCount(std::size_t bucketCount);
};

}  // namespace kor::util
