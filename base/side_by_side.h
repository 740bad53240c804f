// Two pieces of start-up work at once, on a second thread and this one: for work that splits into
// halves touching different values, so that either order gives the same bits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

namespace Vorn {

// A second thread kept at hand while a stretch of work runs many pieces side by side (the pad
// table: its spectrum, packing, every large stage of its transform, its normalising). Starting a
// thread for each piece costs a thread's start each time and, where the idle core sleeps (in a
// virtual machine above all), that core's wake-up too; this thread starts once and, between
// pieces, looks for the next one a while before it sleeps. While it lives, runSideBySide on the
// thread that made it hands its first piece here. Where there is one core, or no thread can be
// started, there is none and both pieces run on the caller's thread.
class SideBySideHelper {
public:
    SideBySideHelper();
    ~SideBySideHelper();
    SideBySideHelper(const SideBySideHelper&) = delete;
    SideBySideHelper& operator=(const SideBySideHelper&) = delete;

    // The helper made on this thread, while it lives; none otherwise.
    static SideBySideHelper* current();

    // Runs first on the helper's thread and second on this one, and returns once both are
    // done.
    template <typename First, typename Second>
    void run(First& first, Second& second) {
        if (!thread.joinable()) {
            first();
            second();
            return;
        }
        post({[](void* piece) { (*static_cast<First*>(piece))(); },
              const_cast<void*>(static_cast<const void*>(&first))});
        // first may use what second's failure unwinds: it finishes before that goes.
        try {
            second();
        } catch (...) {
            awaitDone();
            throw;
        }
        awaitDone();
    }

private:
    // A piece of work without an allocation: the caller's callable and how to call it.
    struct Piece {
        void (*call)(void*) = nullptr;
        void* context = nullptr;
    };

    void post(Piece piece);
    void awaitDone();
    void serve();
    // Returns the counter's value once it differs from seen: looks a while, then sleeps.
    std::uint32_t awaitChange(const std::atomic<std::uint32_t>& counter, std::uint32_t seen);
    void announce(std::atomic<std::uint32_t>& counter, std::uint32_t value);

    SideBySideHelper* previous = nullptr;
    Piece piece;
    bool stopping = false;                 // written before the last post, read after it
    std::atomic<std::uint32_t> posted{0};  // pieces handed over, and the stop
    std::atomic<std::uint32_t> done{0};    // pieces finished
    std::mutex sleepers;
    std::condition_variable woken;
    std::thread thread;
};

// Runs first on a second thread and second on this one, then waits for the first: on the
// helper of this thread where one lives, otherwise on a thread started for it; both on this
// thread, one after the other, where no thread can be started.
template <typename First, typename Second>
void runSideBySide(First&& first, Second&& second) {
    if (SideBySideHelper* helper = SideBySideHelper::current()) {
        helper->run(first, second);
        return;
    }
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
