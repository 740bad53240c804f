#include "platform/thread_stacks.h"

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace Vorn::Platform {

void useModestThreadStacks() {
#if defined(__GLIBC__)
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return;
    }
    // A failure leaves the system's default in place, which only costs memory.
    if (pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0) {
        pthread_setattr_default_np(&attributes);
    }
    pthread_attr_destroy(&attributes);
#endif
}

}  // namespace Vorn::Platform
