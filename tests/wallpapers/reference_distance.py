#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""How far the program's bitmap and the X11 root are from an independent decode.

    reference_distance.py KIND PICTURE BITMAP ROOT

KIND says how the picture is meant to reach the bitmap:
  stored   a ".jpg" entry: its pixels as stored (no EXIF turn, no colour profile)
  taken    any other picture: turned by its EXIF orientation, its ICC profile to sRGB
  drawing  an SVG: drawn by rsvg-convert at the bitmap's size, its shape kept

The reference is composed on black, as the decoder composes transparency. Prints one line:
  ok BW BH MAX MEAN PSNR ROOTMEAN ROOTPSNR
(the bitmap's size; against the reference at that size: the largest and the mean
difference of a channel, and the PSNR in dB; against the reference scaled to fill the
root window: the mean difference and the PSNR, as root_distance() measures them), or
"error TEXT".
"""
import io
import math
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageCms, ImageOps, ImageStat

# Reference decoders for the formats PIL does not read.
EXTERNAL = {
    ".heic": ["heif-convert", "{in}", "{out}"],
    ".heif": ["heif-convert", "{in}", "{out}"],
    ".avif": ["heif-convert", "{in}", "{out}"],
    ".jxl": ["djxl", "{in}", "{out}"],
}


def on_black(image):
    rgba = image.convert("RGBA")
    black = Image.new("RGBA", rgba.size, (0, 0, 0, 255))
    return Image.alpha_composite(black, rgba).convert("RGB")


def to_eight_bits(image):
    # PIL clips 16-bit grey to 255 when it converts it; scale it instead.
    if image.mode in ("I", "I;16", "I;16B", "I;16L", "I;16N"):
        return image.convert("I").point(lambda v: v * (1 / 257)).convert("L")
    return image


def to_srgb(image):
    icc = image.info.get("icc_profile")
    if not icc:
        return image
    mode = "RGBA" if "A" in image.getbands() or "transparency" in image.info else "RGB"
    source = image.convert(mode) if image.mode not in ("RGB", "RGBA", "CMYK", "L") else image
    return ImageCms.profileToProfile(
        source,
        ImageCms.ImageCmsProfile(io.BytesIO(icc)),
        ImageCms.createProfile("sRGB"),
        outputMode="RGBA" if "A" in source.getbands() else "RGB",
    )


def raster(path, taken, scratch):
    extension = os.path.splitext(path)[1].lower()
    if extension in EXTERNAL:
        out = os.path.join(scratch, "external.png")
        argv = [a.format(**{"in": path, "out": out}) for a in EXTERNAL[extension]]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return on_black(Image.open(out))
    image = Image.open(path)
    image.seek(0)  # an animation's first frame
    image.load()
    image = to_eight_bits(image)
    if taken:
        image = to_srgb(ImageOps.exif_transpose(image))
    return on_black(image)


def drawing(path, size, scratch):
    out = os.path.join(scratch, "drawing.png")
    # With its shape kept, rsvg-convert's picture fits inside the size: it is the
    # bitmap's size only when the bitmap has the drawing's shape.
    subprocess.run(
        ["rsvg-convert", "--keep-aspect-ratio", "-w", str(size[0]), "-h", str(size[1]),
         path, "-o", out],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return on_black(Image.open(out))


def distance(a, b):
    stat = ImageStat.Stat(ImageChops.difference(a, b))
    largest = max(high for _, high in stat.extrema)
    mean = sum(stat.mean) / len(stat.mean)
    mse = sum(r * r for r in stat.rms) / len(stat.rms)
    psnr = 99.0 if mse == 0 else min(99.0, 10 * math.log10(255 * 255 / mse))
    return largest, mean, psnr


def filled(reference, size):
    """The reference as the root shows it: scaled to fill, centred, cropped."""
    w, h = reference.size
    scale = max(size[0] / w, size[1] / h)
    cw, ch = size[0] / scale, size[1] / scale
    box = ((w - cw) / 2, (h - ch) / 2, (w + cw) / 2, (h + ch) / 2)
    method = Image.BOX if scale < 1 else Image.BILINEAR
    return reference.resize(size, method, box=box)


def root_distance(root, reference):
    """The root against the filled reference, both reduced to a quarter (box filter), at
    the best of the nine placements one reduced pixel apart: the program and PIL scale
    with other filters and round the crop to other source pixels (a shift of up to half a
    source pixel, a few screen pixels for a small picture grown), which this forgives; a
    picture placed, cropped or coloured otherwise stands out."""
    size = (root.size[0] // 4, root.size[1] // 4)
    a = root.resize(size, Image.BOX)
    b = reference.resize(size, Image.BOX)
    inner = (1, 1, size[0] - 1, size[1] - 1)
    best = None
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            shifted = a.crop((1 + dx, 1 + dy, size[0] - 1 + dx, size[1] - 1 + dy))
            _, mean, psnr = distance(shifted, b.crop(inner))
            if best is None or mean < best[0]:
                best = (mean, psnr)
    return best


def main():
    kind, picture, bitmap_path, root_path = sys.argv[1:5]
    bitmap = Image.open(bitmap_path).convert("RGB")
    with tempfile.TemporaryDirectory() as scratch:
        if kind == "drawing":
            reference = drawing(picture, bitmap.size, scratch)
        else:
            reference = raster(picture, kind == "taken", scratch)
    if reference.size != bitmap.size:
        print("error the bitmap is %dx%d, the reference %dx%d"
              % (bitmap.size + reference.size))
        return
    largest, mean, psnr = distance(bitmap, reference)
    root = Image.open(root_path).convert("RGB")
    root_mean, root_psnr = root_distance(root, filled(reference, root.size))
    print("ok %d %d %d %.3f %.2f %.3f %.2f"
          % (bitmap.size + (largest, mean, psnr, root_mean, root_psnr)))


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # any failure is the picture's result, told as such
        print("error %s: %s" % (type(error).__name__, str(error).replace("\n", " ")))
