// The PulseAudio protocol's client library, loaded only when the default output is about to play
// on it: the functions the device calls, resolved once into a table. Were it linked, the
// library and what it depends on would be mapped into every run, file renders too (about 10 MB
// of address space), and a machine without it could not start the program at all.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

namespace Vorn {

// Every function of the library the device calls, without the library's `pa_` prefix.
#define VORN_PULSE_FUNCTIONS(X)      \
    X(threaded_mainloop_new)         \
    X(threaded_mainloop_get_api)     \
    X(threaded_mainloop_start)       \
    X(threaded_mainloop_lock)        \
    X(threaded_mainloop_unlock)      \
    X(threaded_mainloop_wait)        \
    X(threaded_mainloop_signal)      \
    X(threaded_mainloop_stop)        \
    X(threaded_mainloop_free)        \
    X(mainloop_api_once)             \
    X(context_new)                   \
    X(context_set_state_callback)    \
    X(context_connect)               \
    X(context_get_state)             \
    X(context_errno)                 \
    X(context_disconnect)            \
    X(context_unref)                 \
    X(stream_new)                    \
    X(stream_set_state_callback)     \
    X(stream_set_write_callback)     \
    X(stream_set_underflow_callback) \
    X(stream_connect_playback)       \
    X(stream_get_state)              \
    X(stream_get_buffer_attr)        \
    X(stream_update_timing_info)     \
    X(stream_get_timing_info)        \
    X(stream_writable_size)          \
    X(stream_cork)                   \
    X(stream_begin_write)            \
    X(stream_cancel_write)           \
    X(stream_write)                  \
    X(stream_disconnect)             \
    X(stream_unref)                  \
    X(operation_get_state)           \
    X(operation_cancel)              \
    X(operation_unref)               \
    X(channel_map_init_auto)         \
    X(usec_to_bytes)                 \
    X(frame_size)                    \
    X(strerror)

class PulseLibrary {
public:
    // The name the system's package installs the library under (its ABI version).
    static constexpr const char* kSystemName = "libpulse.so.0";

    // The named library with all its functions, loaded the first time it is asked for and kept
    // for the whole process (its threads and state may outlive any one device); null, with the
    // reason, where it cannot be loaded or lacks one of the functions.
    static const PulseLibrary* load(const std::string& name, std::string& reason);

#define VORN_PULSE_FUNCTION_POINTER(name) decltype(&::pa_##name) name = nullptr;
    VORN_PULSE_FUNCTIONS(VORN_PULSE_FUNCTION_POINTER)
#undef VORN_PULSE_FUNCTION_POINTER
};

}  // namespace Vorn
