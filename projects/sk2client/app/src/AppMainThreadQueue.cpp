/*
 * Forwards tasks to the application's main-thread queue and ignores an empty std::function, whose
 * call would throw.
 */
#include "sk2client/app/AppMainThreadQueue.h"

#include "sk2client/app/Application.h"

#include <utility>

namespace kor {

void AppMainThreadQueue::Post(std::function<void()> task)
{
    if (task)
        m_app.PostToMainThread([task = std::move(task)] { task(); });
}

}  // namespace kor
