"""Folder compression as a plain Pillow program would do it: the benchmark's peer.

Usage: compress_pillow.py SOURCE TARGET KEY. Every image under SOURCE becomes a JPEG under the
cap of KEY at the same relative place under TARGET: decoded, re-encoded at quality 88, then put
through the quality ladder, the six Lanczos downscales and the last resort. Prints
"TIME cpu_s wall_s" for the run (start-up and imports left out).
"""
import io
import os
import sys
import time

from PIL import Image

CAPS = {"1mb": 1048576, "2mb": 2097152, "3mb": 3145728, "4mb": 4194304, "5mb": 5242880}
EXTENSIONS = {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".webp"}


def encode(image, quality):
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality)
    return out.getvalue()


def open_rgb(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    return image.convert("RGB") if image.mode in ("RGBA", "P") else image


def resize_to_limit(data, key):
    cap = CAPS.get(key.strip().lower())
    if cap is None or len(data) <= cap:
        return data
    image = open_rgb(data)
    width, height = image.size
    for quality in (88, 82, 75, 68, 60):
        out = encode(image, quality)
        if len(out) <= cap:
            return out
    factor, resized = 0.85, image
    for _ in range(6):
        resized = image.resize((max(1, int(width * factor)), max(1, int(height * factor))),
                               Image.LANCZOS)
        out = encode(resized, 75)
        if len(out) <= cap:
            return out
        factor *= 0.85
    return encode(resized, 60)


def normalize_jpeg(data, key):
    try:
        return resize_to_limit(encode(open_rgb(data), 88), key)
    except Exception:
        return resize_to_limit(data, key)


def collect(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            if os.path.splitext(name)[1].lower() in EXTENSIONS:
                found.append(os.path.join(folder, name))
    return sorted(found, key=lambda p: os.path.relpath(p, root).split(os.sep))


def output_path(target, relative):
    path = os.path.splitext(os.path.join(target, relative))[0] + ".jpg"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        path = path[:-4] + "_" + time.strftime("%Y%m%d-%H%M%S") + ".jpg"
    return path


def main(source, target, key):
    for path in collect(source):
        with open(path, "rb") as f:
            data = f.read()
        out = normalize_jpeg(data, key)
        with open(output_path(target, os.path.relpath(path, source)), "xb") as f:
            f.write(out)


if __name__ == "__main__":
    cpu0, wall0 = time.process_time(), time.perf_counter()
    main(*sys.argv[1:4])
    print("TIME %.4f %.4f" % (time.process_time() - cpu0, time.perf_counter() - wall0))
