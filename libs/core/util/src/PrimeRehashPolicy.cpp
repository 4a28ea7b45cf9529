/*
 * Decides bucket counts by binary search in a sorted prime table, keeping an element threshold so
 * that most insertions cost one comparison. RehashFor takes the slow path only above nextResize,
 * then either refreshes that threshold or picks a larger prime. It only returns the new count; the
 * caller does the rehash, and the threshold already assumes it.
 */
#include "core/util/PrimeRehashPolicy.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kor::util {
namespace {

// Must stay in ascending order, since both lookups search it by halves. The last entry is also the
// ceiling NextPrime falls back to.
const std::uint32_t kRehashPrimes[] = {
    2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 107,
    127, 139, 151, 167, 181, 197, 223, 241, 263, 293, 317, 347, 379, 419, 457, 499, 503, 541, 587, 641,
    701, 761, 823, 907, 983, 1031, 1117, 1213, 1319, 1427, 1543, 1667, 1801, 1949, 2111, 2281, 2467,
    2671, 2887, 3119, 3371, 3643, 3943, 4259, 4603, 4973, 5381, 5813, 6287, 6791, 7349, 7937, 8573,
    9277, 10037, 10847, 11717, 12659, 13679, 14779, 15971, 17257, 18661, 20161, 21787, 23531, 25423,
    27457, 29663, 32051, 34631, 37409, 40423, 43661, 47161, 50951, 55049, 59453, 64217, 69371, 74923,
    80917, 87403, 94397, 101957, 110119, 118931, 128449, 138727, 149827, 161831, 174799, 188791,
    203897, 220217, 237851, 256889, 277483, 299683, 323699, 349603, 377581, 407789, 440431, 475669,
    513727, 554833, 599231, 647189, 698977, 754903, 815317, 880543, 950993, 1027097, 1109281,
    1198033, 1293899, 1397437, 1509269, 1630019, 1760431, 1901267, 2053397, 2217671, 2395103,
    2586719, 2793673, 3017167, 3258547, 3519239, 3800801, 4104869, 4433263, 4787941, 5170999,
    5584697, 6031477, 6514003, 7035151, 7597979, 8205829, 8862323, 9571321, 10337027, 11163991,
    12057113, 13021699, 14063443, 15188527, 16403671, 17716001, 19133299, 20663969, 22317091,
    24102467, 26030671, 28113143, 30362203, 32791193, 35414507, 38247673, 41307491, 44612093,
    48181117, 52035647, 56198557, 60694453, 65550031, 70794037, 76457581, 82574189, 89180141,
    96314557, 104019739, 112341337, 121328681, 131034983, 141517787, 152839217, 165066383,
    178271711, 192533503, 207936187, 224571091, 242536783, 261939737, 282894919, 305526541,
    329968679, 356366177, 384875479, 415665541, 448918801, 484832357, 523618957, 565508527,
    610749221, 659609161, 712377907, 769368151, 830917613, 897391039, 969182363, 1046716987,
    1130454383, 1220890747, 1318562023, 1424047033, 1537970821, 1661008487, 1793889169,
    1937400307, 2092392349, 2259783761, 2440566521, 2635811851, 2846676803, 3074410949,
    3320363869, 3585993053, 3872872499, 4182702299, 4294967291,
};

// Rounds down so the load never exceeds the maximum: 11 buckets at 0.75 give 8.25, so 8 elements.
std::size_t LoadBound(std::size_t bucketCount, float maxLoadFactor)
{
    return static_cast<std::size_t>(std::floor(static_cast<double>(bucketCount) * maxLoadFactor));
}

}  // namespace

std::size_t PrimeRehashPolicy::NextPrime(std::size_t n)
{
    // An exact match is kept: 97 gives 97, while 98 gives 107.
    const auto* it = std::lower_bound(std::begin(kRehashPrimes), std::end(kRehashPrimes), n,
                                      [](std::uint32_t prime, std::size_t value) { return prime < value; });
    return it == std::end(kRehashPrimes) ? kRehashPrimes[std::size(kRehashPrimes) - 1] : *it;
}

std::size_t PrimeRehashPolicy::PreviousPrime(std::size_t n)
{
    // Finds the first prime above n, so the answer is the entry before it: for 100 the search
    // stops at 107 and 97 is returned.
    const auto* it = std::upper_bound(std::begin(kRehashPrimes), std::end(kRehashPrimes), n,
                                      [](std::size_t value, std::uint32_t prime) { return value < prime; });
    return it == std::begin(kRehashPrimes) ? kRehashPrimes[0] : *(it - 1);
}

// With both factors at their defaults, 11 full buckets and one insertion want 12 elements; growth
// asks for 22, so the result is 23 and nextResize becomes 23.
std::size_t PrimeRehashPolicy::RehashFor(std::size_t bucketCount, std::size_t elementCount, std::size_t insertCount)
{
    const std::size_t wanted = elementCount + insertCount;
    if (wanted <= nextResize)
        return 0;
    const double minimum = std::ceil(static_cast<double>(wanted) / maxLoadFactor);
    // The threshold can be out of date, for example 0 while buckets exist; here the present
    // buckets suffice, so only the threshold is renewed.
    if (minimum < static_cast<double>(bucketCount)) {
        nextResize = LoadBound(bucketCount, maxLoadFactor);
        return 0;
    }
    // Growing by a factor even for a single insertion keeps rehashes rare. With no buckets this is
    // 0 and the element count decides.
    const double grown = static_cast<double>(bucketCount) * growthFactor;
    const std::size_t buckets = NextPrime(static_cast<std::size_t>(std::max(minimum, grown)));
    if (buckets <= bucketCount)
        return 0;  // at the end of the list: stay
    nextResize = LoadBound(buckets, maxLoadFactor);
    return buckets;
}

void PrimeRehashPolicy::SetBucketCount(std::size_t bucketCount)
{
    // With 0 or 1 buckets the threshold is 0, so the next insertion goes through the full
    // calculation.
    nextResize = bucketCount > 1 ? LoadBound(bucketCount, maxLoadFactor) : 0;
}

}  // namespace kor::util
