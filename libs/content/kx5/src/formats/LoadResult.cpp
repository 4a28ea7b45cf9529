#include "content/kx5/LoadResult.h"

namespace kor {

// Constant-initialised, so every static initialiser of the program may already use them.
const LoadResult& LoadResult::Failed()
{
    static constinit const LoadResult failed("Failed");
    return failed;
}

const LoadResult& LoadResult::Pending()
{
    static constinit const LoadResult pending("Pending");
    return pending;
}

const LoadResult& LoadResult::Ready()
{
    static constinit const LoadResult ready("Ready");
    return ready;
}

}  // namespace kor
