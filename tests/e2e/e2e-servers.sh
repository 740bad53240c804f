# A private, headless PulseAudio for the end-to-end scripts (sourced, not run): its own
# XDG_RUNTIME_DIR and PULSE_SERVER under a work folder, and one float32 null sink without
# rewinds, so that what its monitor records is exactly what was played.

# start_pulse WORK: starts the server with its files under WORK and sets pulse_pid; false when it
# does not come up (its log is then on stderr).
start_pulse() {
    local work=$1
    mkdir -p -m 700 "$work/xdg" "$work/home"
    echo "autospawn = no" >"$work/client.conf"
    export XDG_RUNTIME_DIR="$work/xdg" HOME="$work/home" PULSE_CLIENTCONFIG="$work/client.conf"
    # The player's own choice of latency holds: no PULSE_LATENCY_MSEC.
    export PULSE_SERVER="unix:$work/xdg/native" JACK_NO_START_SERVER=1
    cat >"$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/xdg/native
load-module module-null-sink sink_name=vorn_sink format=float32le rate=44100 channels=2 norewinds=1
set-default-sink vorn_sink
PA
    # --system=false with a private configuration also runs as root, as CI does.
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --system=false \
        --use-pid-file=no --log-target=stderr --log-level=error -F "$work/server.pa" \
        >"$work/pulse.log" 2>&1 &
    pulse_pid=$!
    for _ in $(seq 100); do
        if pactl info >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    cat "$work/pulse.log" >&2
    return 1
}
