#include "output/device/system_audio_device.h"

#if defined(VORN_DEVICE_PORTAUDIO)
#include "output/device/portaudio_device.h"
#elif defined(VORN_DEVICE_WAVE_OUT)
#include "output/device/wave_out_device.h"
#endif

namespace Vorn {

std::shared_ptr<AudioDevice> makeSystemAudioDevice() {
#if defined(VORN_DEVICE_PORTAUDIO)
    return std::make_shared<PortAudioDevice>();
#elif defined(VORN_DEVICE_WAVE_OUT)
    return std::make_shared<WaveOutDevice>();
#else
    return std::make_shared<NoAudioDevice>();
#endif
}

}  // namespace Vorn
