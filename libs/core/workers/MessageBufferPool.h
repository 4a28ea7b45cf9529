#pragma once

#include "core/ObjectPool.h"
#include "core/workers/MessageBuffer.h"

// The pool traits of worker messages, declared once for every library that pools them. The
// process-wide pool's first block holds 16192 slots; libraries that keep pools of their own pass
// their first capacity to the ObjectPool constructor.
KOR_OBJECT_POOL_TRAITS(kor::core::MessageBuffer, 16192, true);
