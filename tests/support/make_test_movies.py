#!/usr/bin/env python3
"""Makes the test movies with the ffmpeg command, each frame carrying its number as a bar code
(bar_code.py). Usage: make_test_movies.py FOLDER [NAME ...]; without names every movie is made.

A movie is made only when its file is missing; files are written under a temporary name and
renamed, and a lock on the folder lets several test programs ask at once. Prints one path a line.
"""

import fcntl
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bar_code  # noqa: E402

# name: (encoder arguments, frame rate, frames, with the tone[, size]); 160x120 unless given (the
# DNxHR encoder takes no picture narrower than 256)
GOP = ["-g", "12"]
MOVIES = {
    "h264_25.mp4": (["-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "16", "-bf", "2"] + GOP, "25", 50, False),
    "mpeg4_2997.avi": (["-c:v", "mpeg4", "-q:v", "2"] + GOP, "30000/1001", 60, False),
    "mpeg2_50.mpg": (["-c:v", "mpeg2video", "-q:v", "2"] + GOP, "50", 100, False),
    "vp9_60.webm": (["-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "20", "-b:v", "0", "-deadline", "realtime", "-cpu-used", "8"]
                    + GOP, "60", 120, False),
    "mjpeg_25.avi": (["-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"], "25", 50, False),
    "prores_2997.mov": (["-c:v", "prores_ks", "-profile:v", "0", "-pix_fmt", "yuv422p10le"], "30000/1001", 60, False),
    "dnxhr_25.mxf": (["-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"], "25", 50, False, (320, 240)),
    # Sound: 48 kHz stereo, a tone of 440 Hz in second 0, 660 Hz in second 1, 880 Hz in second 2.
    "tone_h264_25.mp4": (["-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "16"] + GOP, "25", 75, True),
    # Twelve seconds in full chroma (decoded to BGRA pictures), for shows that run a while.
    "show_h264_444_25.mp4": (["-c:v", "libx264", "-pix_fmt", "yuv444p", "-crf", "16"] + GOP, "25", 300, False),
}
SIZE = (160, 120)
# The pitch of second s of the tone movie.
TONE_EXPRESSION = "0.5*sin(2*PI*(440+220*floor(t))*t)"


def tone_pitch(second):
    return 440 + 220 * second


def make_bar_code_movie(path, arguments, rate, frames, tone, size=SIZE):
    width, height = size
    command = ["ffmpeg", "-v", "error", "-y",
               "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (width, height), "-r", rate, "-i", "-"]
    num, _, den = rate.partition("/")
    seconds = frames * (int(den) if den else 1) / int(num)
    if tone:
        command += ["-f", "lavfi", "-i",
                    "aevalsrc=exprs=%s|%s:s=48000:c=stereo:d=%g" % (TONE_EXPRESSION, TONE_EXPRESSION, seconds),
                    "-c:a", "aac", "-b:a", "192k"]
    # With sound, the length bounds both streams (a frame limit would cut the sound still queued).
    limit = ["-t", "%g" % seconds] if tone else ["-frames:v", str(frames)]
    # A fixed encoder thread count: some encoders cut pictures into as many slices as they have
    # threads, so the files would differ from a machine of two cores to one of eight.
    command += arguments + ["-threads", "4", "-r", rate] + limit + [path]
    process = subprocess.Popen(command, stdin=subprocess.PIPE)
    for n in range(frames):
        process.stdin.write(bar_code.frame_rgb(n, width, height))
    process.stdin.close()
    if process.wait() != 0:
        raise RuntimeError("ffmpeg failed for " + path)


def make_bench_movie(path, hard=False):
    # A detailed moving picture (the codec has real work), 1920x1080, 10 s at 30 frames per second.
    # The hard one adds moving grain and keeps nearly all of it (crf 12, up to 20 Mb/s), as camera
    # material does.
    quality = ["-vf", "noise=alls=12:allf=t", "-crf", "12", "-maxrate", "20M", "-bufsize", "40M"] if hard \
        else ["-crf", "20"]
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:d=10",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast"] + quality + [path],
                   check=True)


def ensure(folder, name):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        return path
    temporary = os.path.join(folder, ".part-%d-%s" % (os.getpid(), name))
    if name in ("bench_1080p.mp4", "bench_1080p_hard.mp4"):
        make_bench_movie(temporary, hard=name == "bench_1080p_hard.mp4")
    elif name in MOVIES:
        arguments, rate, frames, tone = MOVIES[name][:4]
        size = MOVIES[name][4] if len(MOVIES[name]) > 4 else SIZE
        try:
            make_bar_code_movie(temporary, arguments, rate, frames, tone, size)
        except BaseException:
            if os.path.exists(temporary):
                os.remove(temporary)
            raise
    else:
        raise KeyError("unknown test movie " + name)
    os.replace(temporary, path)
    return path


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    names = argv[2:] or sorted(MOVIES)
    with open(os.path.join(folder, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name in names:
            print(ensure(folder, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
