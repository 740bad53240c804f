// Two pieces of start-up work at once, on a second thread and this one: for work that splits into
// halves touching different values, so that either order gives the same bits.
#pragma once

#include <system_error>
#include <thread>

namespace Vorn {

// Runs first on a second thread and second on this one, then waits for the first; both on this
// thread, one after the other, where no thread can be started.
template <typename First, typename Second>
void runSideBySide(First&& first, Second&& second) {
    std::thread helper;
    try {
        helper = std::thread(first);
    } catch (const std::system_error&) {
        first();
        second();
        return;
    }
    second();
    helper.join();
}

}  // namespace Vorn
