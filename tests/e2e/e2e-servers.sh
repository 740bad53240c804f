# Private, headless sound servers for the end-to-end device runs (sourced, not run), each with
# its files under a work folder and an output whose every played frame can be recorded:
# - pulse: PulseAudio with a float32 null sink without rewinds, recorded from its monitor;
# - pipewire: PipeWire at 44,100 Hz with its PulseAudio server and session manager (on a
#   private message bus), a null sink made through the PulseAudio server, recorded likewise;
# - alsa: ALSA alone, its default device a file plugin that writes into a named pipe, which a
#   paced reader (paced_reader.py) empties in real time as a sound card would;
# - jack: JACK's dummy driver at 44,100 Hz, the player sending its output to the recorder's
#   own ports (jack_record) by naming them as its device.
# The player reaches the server through the environment these functions export and the
# arguments in device_args.

here_servers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# wait_for COMMAND...: true once the command succeeds, trying for up to 30 s (a busy machine
# starts a server or a recorder slowly).
wait_for() {
    for _ in $(seq 300); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}

# The environment every server shares: a private runtime folder and home, and no server of the
# machine's own started on the side.
private_environment() {
    local work=$1
    mkdir -p -m 700 "$work/xdg" "$work/home"
    echo "autospawn = no" >"$work/client.conf"
    export XDG_RUNTIME_DIR="$work/xdg" HOME="$work/home" PULSE_CLIENTCONFIG="$work/client.conf"
    export XDG_CONFIG_HOME="$work/config" JACK_NO_START_SERVER=1
    # The player's own choice of latency holds unless a run sets one.
    unset PULSE_LATENCY_MSEC PIPEWIRE_LATENCY
    # Real-time priorities for the servers and the player's stream, as a desktop's real-time
    # broker grants them; where the limit cannot be raised (not root) they run as they can.
    ulimit -r 95 2>/dev/null || true
}

# start_pulse WORK: starts the server with its files under WORK and sets pulse_pid; false when it
# does not come up (its log is then on stderr).
start_pulse() {
    local work=$1
    private_environment "$work"
    export PULSE_SERVER="unix:$work/xdg/native"
    cat >"$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/xdg/native
load-module module-null-sink sink_name=vorn_sink format=float32le rate=44100 channels=2 norewinds=1
set-default-sink vorn_sink
PA
    # --system=false with a private configuration also runs as root, as CI does.
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --system=false \
        --realtime=true --high-priority=true --use-pid-file=no --log-target=stderr --log-level=error -F "$work/server.pa" \
        >"$work/pulse.log" 2>&1 &
    pulse_pid=$!
    server_pids+=("$pulse_pid")
    wait_for pactl info && return 0
    cat "$work/pulse.log" >&2
    return 1
}

start_pipewire() {
    local work=$1
    private_environment "$work"
    mkdir -p "$work/config/pipewire/pipewire.conf.d"
    cat >"$work/config/pipewire/pipewire.conf.d/vorn.conf" <<CONF
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
CONF
    # The session manager, which links streams to the sink, wants a message bus.
    dbus-daemon --session --address="unix:path=$work/xdg/bus" --nofork --nopidfile \
        >"$work/dbus.log" 2>&1 &
    server_pids+=($!)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/xdg/bus"
    export PULSE_SERVER="unix:$work/xdg/pulse/native"
    wait_for test -S "$work/xdg/bus" || return 1
    pipewire >"$work/pipewire.log" 2>&1 &
    server_pids+=($!)
    wait_for test -S "$work/xdg/pipewire-0" || { cat "$work/pipewire.log" >&2; return 1; }
    wireplumber >"$work/wireplumber.log" 2>&1 &
    server_pids+=($!)
    pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
    server_pids+=($!)
    wait_for pactl info || { cat "$work/pipewire-pulse.log" >&2; return 1; }
    pactl load-module module-null-sink sink_name=vorn_sink format=float32le rate=44100 \
        channels=2 >/dev/null || return 1
    # The session manager makes it the default once it has seen it.
    wait_for sh -c 'pactl set-default-sink vorn_sink && pactl info | grep -q "Default Sink: vorn_sink"' ||
        { cat "$work/wireplumber.log" >&2; return 1; }
}

start_alsa() {
    local work=$1
    private_environment "$work"
    # No PulseAudio to reach: ALSA's default is the file plugin below.
    export PULSE_SERVER="unix:$work/xdg/no-server-here"
    mkfifo "$work/card"
    cat >"$work/home/.asoundrc" <<ASOUND
pcm.!default {
    type file
    slave.pcm "null"
    file "$work/card"
    format "raw"
}
ASOUND
}

start_jack() {
    local work=$1
    private_environment "$work"
    export PULSE_SERVER="unix:$work/xdg/no-server-here"
    export JACK_DEFAULT_SERVER="vorn-$$-$RANDOM"
    # Periods of 1,024 frames (23 ms), as desktop JACK set-ups run, in real time where allowed.
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 1024 -C 0 -P 2 >"$work/jackd.log" 2>&1 &
    server_pids+=($!)
    wait_for jack_lsp || { cat "$work/jackd.log" >&2; return 1; }
    device_args=(--device vorn_record)
}

# start_server KIND WORK: starts a server of KIND (pulse, pipewire, alsa, jack); false when it
# does not come up. Sets device_args and adds the server's processes to server_pids.
start_server() {
    device_args=()
    case $1 in
    pulse) start_pulse "$2" ;;
    pipewire) start_pipewire "$2" ;;
    alsa) start_alsa "$2" ;;
    jack) start_jack "$2" ;;
    *) echo "unknown sound server: $1" >&2; return 1 ;;
    esac
}

# start_recording KIND WORK FILE: records what the server plays into FILE, raw stereo float32
# at 44,100 Hz, and sets recorder_pid. jack_record is the path of that recorder.
start_recording() {
    local kind=$1 work=$2 file=$3
    case $kind in
    pulse)
        parec --device=vorn_sink.monitor --format=float32le --rate=44100 --channels=2 --raw \
            --latency-msec=20 >"$file" 2>"$work/recorder.log" &
        ;;
    pipewire)
        # PipeWire runs its whole graph in cycles as short as the shortest latency any stream
        # asks for. A recorder asking 20 ms made them 512 frames (11.6 ms) instead of the 2,048
        # (46 ms) the player's stream gets alone, and where the server itself stalls longer
        # than a cycle (a virtual machine's processor taken away for 25 ms), the player's stream
        # misses that cycle: silence the server tells no one of. The recorder asks as much as
        # the player, so the player's stream sets the pace, as on a desktop where it plays
        # alone; with PULSE_LATENCY_MSEC set it is the player's short latency that does.
        parec --device=vorn_sink.monitor --format=float32le --rate=44100 --channels=2 --raw \
            --latency-msec=1000 >"$file" 2>"$work/recorder.log" &
        ;;
    alsa)
        card_reading="$work/card.reading"
        rm -f "$card_reading"
        python3 "$here_servers/paced_reader.py" "$work/card" "$file" 2>"$work/recorder.log" &
        ;;
    jack) "$jack_record" "$file" 2>"$work/recorder.log" & ;;
    esac
    recorder_pid=$!
    # The recorder is up, and for ALSA the card reads, before the player starts: on a busy
    # machine that can take seconds, and a player that found no card, or whose first frames
    # went unrecorded, would fail for the wrong reason.
    case $kind in
    pulse | pipewire) wait_for sh -c 'pactl list short source-outputs | grep -q .' ;;
    alsa) wait_for test -e "$card_reading" ;;
    jack) wait_for sh -c 'jack_lsp | grep -q "^vorn_record:in_2$"' ;;
    esac || { cat "$work/recorder.log" >&2; return 1; }
    sleep 0.5
}

stop_recording() {
    [ -n "${recorder_pid:-}" ] || return 0
    kill "$recorder_pid" 2>/dev/null || true
    wait "$recorder_pid" 2>/dev/null || true
    recorder_pid=""
    rm -f "${card_reading:-}"
}

stop_servers() {
    stop_recording
    for pid in "${server_pids[@]}"; do
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    server_pids=()
}
