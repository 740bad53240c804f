#!/usr/bin/env python3
"""A sound card for ALSA alone, for the end-to-end device runs: reads a named pipe that ALSA's
file plugin writes the played frames into, 10 ms of frames every 10 ms of real time, as a
card's converter takes them, and writes them to a capture file. When the frames due are not in
the pipe, it records silence for what is missing, as a card that ran dry plays it; the pipe,
64 KB (0.19 s of stereo float at 44,100 Hz), is the card's buffer.

Usage: paced_reader.py FIFO CAPTURE  (runs until SIGTERM; FIFO.reading appears once it reads)
"""

import fcntl
import os
import signal
import sys
import time

FRAME_BYTES = 8  # stereo float32
FRAMES_PER_STEP = 441  # 10 ms at 44,100 Hz
F_SETPIPE_SZ = 1031
PIPE_BYTES = 1 << 16


def main():
    fifo, capture = sys.argv[1], sys.argv[2]
    running = [True]
    signal.signal(signal.SIGTERM, lambda *_: running.__setitem__(0, False))
    # Opened for reading and writing, so that the open does not wait for a writer and a writer
    # that closes does not end the stream.
    pipe = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    fcntl.fcntl(pipe, F_SETPIPE_SZ, PIPE_BYTES)
    # Says it reads: FIFO.reading.
    open(fifo + ".reading", "w").close()
    step = FRAMES_PER_STEP * FRAME_BYTES
    pending = b""  # a partial frame read last time
    with open(capture, "wb") as out:
        due = time.monotonic()
        while running[0]:
            due += FRAMES_PER_STEP / 44100
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            data = pending
            try:
                data += os.read(pipe, step - len(pending))
            except BlockingIOError:
                pass
            whole = len(data) - len(data) % FRAME_BYTES
            pending = data[whole:]
            out.write(data[:whole] + bytes(step - whole))
    return 0


if __name__ == "__main__":
    sys.exit(main())
