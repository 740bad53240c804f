#include "output/device/system_audio_device.h"

#if defined(VORN_DEVICE_PORTAUDIO)
#include "output/device/portaudio_device.h"
#elif defined(VORN_DEVICE_WAVE_OUT)
#include "output/device/wave_out_device.h"
#endif
#if defined(VORN_DEVICE_PULSE)
#include "output/device/fallback_device.h"
#include "output/device/pulse_device.h"
#endif

namespace Vorn {

std::shared_ptr<AudioDevice> makeSystemAudioDevice() {
#if defined(VORN_DEVICE_PORTAUDIO) && defined(VORN_DEVICE_PULSE)
    // The default output on a PulseAudio-protocol server through its own library, which tells
    // the gaps the server inserts; everything else, and wherever no such server runs, as
    // without it.
    return std::make_shared<FallbackDevice>(std::make_unique<PulseDevice>(),
                                            std::make_unique<PortAudioDevice>());
#elif defined(VORN_DEVICE_PORTAUDIO)
    return std::make_shared<PortAudioDevice>();
#elif defined(VORN_DEVICE_WAVE_OUT)
    return std::make_shared<WaveOutDevice>();
#else
    return std::make_shared<NoAudioDevice>();
#endif
}

}  // namespace Vorn
