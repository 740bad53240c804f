// Records what a JACK server plays into two input ports of its own (client "vorn_record"), for
// the end-to-end device runs: a player sends its output to this client by naming it as the
// device, from its first frame, and the frames go to a file as raw interleaved stereo float32,
// the form the other servers' recordings take. Runs until SIGINT or SIGTERM.
#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> running{true};

extern "C" void stopRecording(int) {
    running.store(false);
}

struct Recorder {
    jack_port_t* ports[2] = {};
    jack_ringbuffer_t* ring = nullptr;
    std::atomic<bool> overrun{false};
};

int process(jack_nframes_t frames, void* argument) {
    auto* recorder = static_cast<Recorder*>(argument);
    const auto* left = static_cast<const float*>(jack_port_get_buffer(recorder->ports[0], frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(recorder->ports[1], frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const float frame[2] = {left[i], right[i]};
        if (jack_ringbuffer_write(recorder->ring, reinterpret_cast<const char*>(frame),
                                  sizeof frame) != sizeof frame) {
            recorder->overrun.store(true);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jack_record CAPTURE.raw\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    jack_client_t* client = jack_client_open("vorn_record", JackNoStartServer, nullptr);
    if (client == nullptr) {
        std::fprintf(stderr, "jack_record: no JACK server\n");
        return 1;
    }
    Recorder recorder;
    recorder.ring = jack_ringbuffer_create(std::size_t{8} * 44100 * 8);  // 8 s of frames
    const char* names[2] = {"in_1", "in_2"};
    for (int i = 0; i < 2; ++i) {
        recorder.ports[i] =
            jack_port_register(client, names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback(client, process, &recorder);
    std::signal(SIGINT, stopRecording);
    std::signal(SIGTERM, stopRecording);
    if (recorder.ports[0] == nullptr || recorder.ports[1] == nullptr ||
        jack_activate(client) != 0) {
        std::fprintf(stderr, "jack_record: cannot register or activate\n");
        return 1;
    }
    std::vector<char> chunk(65536);
    for (bool last = false; !last;) {
        last = !running.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (const std::size_t read =
                   jack_ringbuffer_read(recorder.ring, chunk.data(), chunk.size())) {
            std::fwrite(chunk.data(), 1, read, out);
        }
    }
    jack_client_close(client);
    const bool written = std::fclose(out) == 0;
    if (recorder.overrun.load()) {
        std::fprintf(stderr, "jack_record: frames were lost: the writer fell behind\n");
        return 1;
    }
    return written ? 0 : 1;
}
