// SPDX-License-Identifier: MIT
#include "platform/wallpaper/x11/crossfade.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/wallpaper/log.h"

namespace murivex {
namespace {

// Fades the root window by blending two screen images in our own memory and sending the server
// whole frames. crossfadeRoot() takes each frame's weight from the clock, has blendImage() fill a
// FrameBuffer, and sends it through shared memory or the socket; a reply from the server then
// tells when that buffer may be written again. Blending goes byte by byte where the pixel format
// allows it, else channel by channel, with the same rounding in both: weight 0 gives the old
// picture exactly, kFadeWhole the new one.
inline std::uint32_t mix(std::uint32_t from, std::uint32_t to, unsigned weight) {
    return (from * (kFadeWhole - weight) + to * weight + 128) >> 8;
}

// Byte by byte, for formats whose channels are whole bytes: 16 bytes a step. Every sum
// stays below 65536 (255 x 256 + 128), so 16-bit lanes hold it.
void blendBytes(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* out, std::size_t n,
                unsigned weight) {
    std::size_t i = 0;
#if defined(__x86_64__)
    const __m128i wTo = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i wFrom = _mm_set1_epi16(static_cast<short>(kFadeWhole - weight));
    const __m128i half = _mm_set1_epi16(128);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i));
        // Interleaving with zero widens bytes 0 to 7 into 16-bit lanes; `hi` does the same for
        // bytes 8 to 15. The shift has to be the logical one, since sums above 32767 would count
        // as negative in an arithmetic shift.
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wFrom),
                                        _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wTo)),
                          half),
            8);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wFrom),
                                        _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wTo)),
                          half),
            8);
        // Packing restores the byte order the unpacking split. The lanes hold at most 255 by now,
        // so its saturation changes nothing.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    // The last n % 16 bytes, or the whole run where there is no SSE2. It rounds as the lanes above
    // do, so no seam shows.
    for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(mix(from[i], to[i], weight));
}

// Red, green and blue each in whole bytes of a 24- or 32-bit pixel (any fixed bits are
// the same in both pictures, so a byte of them blends to itself).
bool wholeByteChannels(const PixelFormat& f) {
    if (f.bpp != 24 && f.bpp != 32) return false;
    for (const auto& lut : f.lut) {
        // The entry for full intensity has all of the channel's bits set, so it serves as the
        // mask.
        const std::uint32_t mask = lut[255];
        if (mask == 0) return false;
        const int shift = std::countr_zero(mask);
        // 0x00FF0000 passes: shift 16, then 0xFF. A 10-bit channel such as 0x3FF00000 fails, as
        // its shift of 20 is not on a byte boundary.
        if (shift % 8 != 0 || (mask >> shift) != 0xFFu) return false;
    }
    return true;
}

std::uint32_t pixelAt(const std::uint8_t* p, int bytes, bool msbFirst) {
    std::uint32_t v = 0;
    // Assembled byte by byte in the server's order, whatever our own is: bytes 12 34 (hex) give
    // 0x1234 with msbFirst, else 0x3412.
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t{p[i]} << (msbFirst ? 8 * (bytes - 1 - i) : 8 * i);
    return v;
}

void putPixelAt(std::uint8_t* p, int bytes, bool msbFirst, std::uint32_t v) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (msbFirst ? 8 * (bytes - 1 - i) : 8 * i));
}

// Channel by channel through the visual's masks (16-bit 5-6-5, 10-bit channels).
void blendPixels(const PixelFormat& f, const std::uint8_t* from, const std::uint8_t* to,
                 std::uint8_t* out, int width, unsigned weight) {
    const int bytes = f.bpp / 8;
    std::uint32_t masks[3];
    int shifts[3];
    for (int ch = 0; ch < 3; ++ch) {
        masks[ch] = f.lut[ch][255];
        // The extra top bit keeps the shift at 31 or less for an empty mask; a shift by 32 would
        // be undefined. It never changes the count for a mask that has bits.
        shifts[ch] = std::countr_zero(masks[ch] | 0x80000000u);
    }
    const std::uint32_t colour = masks[0] | masks[1] | masks[2];
    for (int x = 0; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes);
        const std::uint32_t a = pixelAt(from + at, bytes, f.msbFirst);
        const std::uint32_t b = pixelAt(to + at, bytes, f.msbFirst);
        // Bits that belong to no channel are taken from the new picture unblended.
        std::uint32_t v = b & ~colour;
        // Each channel is brought down to bit 0, mixed and put back. Red 31 fading to 0 in 5-6-5
        // at weight 128 gives (31 x 128 + 128) >> 8 = 16. A mix never exceeds the larger input, so
        // it cannot spill into the next channel.
        for (int ch = 0; ch < 3; ++ch)
            v |= mix((a & masks[ch]) >> shifts[ch], (b & masks[ch]) >> shifts[ch], weight)
                 << shifts[ch];
        putPixelAt(out + at, bytes, f.msbFirst, v);
    }
}

}  // namespace

void blendRow(const PixelFormat& f, const std::uint8_t* from, const std::uint8_t* to,
              std::uint8_t* out, int width, unsigned weight) {
    // The weights are unsigned: above kFadeWhole, the old picture's share would wrap round to a
    // huge number.
    weight = std::min(weight, kFadeWhole);
    if (wholeByteChannels(f))
        blendBytes(from, to, out,
                   static_cast<std::size_t>(width) * static_cast<std::size_t>(f.bpp / 8), weight);
    else
        blendPixels(f, from, to, out, width, weight);
}

void blendImage(const PixelFormat& f, const ScreenImage& from, const ScreenImage& to,
                std::uint8_t* out, unsigned weight) {
    weight = std::min(weight, kFadeWhole);
    // One stride and one height serve both pictures and the output, so they must agree;
    // crossfadeRoot() checks that before it starts.
    const std::size_t stride = to.stride;
    if (wholeByteChannels(f)) {  // the rows are one run of bytes, padding and all
        blendBytes(from.pixels.get(), to.pixels.get(), out,
                   stride * static_cast<std::size_t>(to.height), weight);
        return;
    }
    const std::size_t used =
        static_cast<std::size_t>(to.width) * static_cast<std::size_t>(f.bpp / 8);
    for (int y = 0; y < to.height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride;
        blendPixels(f, from.pixels.get() + at, to.pixels.get() + at, out + at, to.width, weight);
        // The frame's memory may start uninitialised, and the padding is sent along with the
        // pixels, so it is cleared.
        std::memset(out + at + used, 0, stride - used);
    }
}

bool readShownPicture(xcb_connection_t* c, const xcb_screen_t* s, const PixelFormat& f,
                      ScreenImage& image) {
    image = newScreenImage(s->width_in_pixels, s->height_in_pixels, f);
    if (keepRootPixmapPart(c, s, f, PixelRect{0, 0, image.width, image.height}, image)) return true;
    // Dropped on failure, so that the caller is not left with pixels that were never filled;
    // crossfadeRoot() turns down an image without pixels.
    image = {};
    qCDebug(lcWallpaper, "x11: the root window names no picture of the screen's size to fade from");
    return false;
}

namespace {

// A frame's buffer: shared with the server where it can attach it, else our own memory
// sent through the socket.
class FrameBuffer {
  public:
    // Either way data() points to `size` writable bytes; segment() is 0 when they are heap memory.
    // These start uninitialised, which is fine as blendImage() writes the whole frame.
    FrameBuffer(xcb_connection_t* c, std::size_t size, bool tryShared) : c_(c) {
        if (tryShared && attach(size)) return;
        heap_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        data_ = heap_.get();
    }
    ~FrameBuffer() {
        // Without a segment the memory is the heap's, and heap_ frees it.
        if (!seg_) return;
        xcb_shm_detach(c_, seg_);
        xcb_flush(c_);
        ::shmdt(data_);
    }
    // A copy would detach and unmap the same segment a second time.
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    xcb_shm_seg_t segment() const { return seg_; }

  private:
    bool attach(std::size_t size) {
        const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            qCDebug(lcWallpaper, "x11: no shared memory for the fade's frames: %s",
                    std::strerror(errno));
            return false;
        }
        void* p = ::shmat(id, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) {
            qCDebug(lcWallpaper, "x11: shared memory not mapped: %s", std::strerror(errno));
            ::shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(c_);
        // The checked request waits for the server's answer, so a refusal is known before a frame
        // depends on the segment. The last argument makes it read-only for the server, which only
        // copies from it. Removal is asked for after the answer, so that the server still finds
        // the segment by its id.
        xcb_generic_error_t* e = xcb_request_check(
            c_, xcb_shm_attach_checked(c_, seg, static_cast<std::uint32_t>(id), 1));
        // Marked for removal now: it goes once both sides let it go, whatever ends us.
        ::shmctl(id, IPC_RMID, nullptr);
        if (e) {  // a server on another machine
            qCDebug(lcWallpaper, "x11: the server cannot share memory with us: %s",
                    xErrorText(e).c_str());
            std::free(e);
            ::shmdt(p);
            return false;
        }
        // Set only once everything has worked: a failed attach leaves seg_ at 0, and the
        // constructor falls back to the heap.
        data_ = static_cast<std::uint8_t*>(p);
        seg_ = seg;
        return true;
    }

    xcb_connection_t* c_;
    std::uint8_t* data_ = nullptr;
    std::unique_ptr<std::uint8_t[]> heap_;
    xcb_shm_seg_t seg_ = 0;
};

bool serverSharesMemory(xcb_connection_t* c) {
    // The reply belongs to xcb's cache and must not be freed. An extension that is present does
    // not yet mean that attaching works, which attach() finds out.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    return ext && ext->present;
}

}  // namespace

CrossfadeResult crossfadeRoot(xcb_connection_t* c, const xcb_screen_t* s, const PixelFormat& f,
                              const ScreenImage& from, const ScreenImage& to,
                              const CrossfadeOptions& options) {
    CrossfadeResult result;
    // Blending walks both pictures with the same offsets, so their size and stride must match.
    // Otherwise the result goes back with nothing drawn.
    if (!from.pixels || !to.pixels || from.bandRows || to.bandRows || from.width != to.width ||
        from.height != to.height || from.stride != to.stride || options.durationMs <= 0)
        return result;
    const std::size_t size = to.stride * static_cast<std::size_t>(to.height);
    const bool shared = serverSharesMemory(c);
    // Two buffers: the server copies one frame while the next is blended into the other.
    FrameBuffer first(c, size, shared);
    std::unique_ptr<FrameBuffer> second;
    if (first.segment()) second = std::make_unique<FrameBuffer>(c, size, true);
    result.sharedMemory = second && second->segment();
    // If the second segment fails, both entries name the first buffer and frames go through the
    // socket, even when that buffer is itself shared memory.
    FrameBuffer* buffers[2] = {&first, result.sharedMemory ? second.get() : &first};

    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, gc, s->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    // The maximum request length is counted in units of four bytes.
    const int band =
        uploadBandRows(static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4, to.stride);

    using Clock = std::chrono::steady_clock;
    const auto duration = std::chrono::milliseconds(options.durationMs);
    const auto interval =
        std::chrono::nanoseconds(1'000'000'000 / std::max(1, options.maxFramesPerSecond));
    const auto start = Clock::now();
    // A focus query serves as a marker: the server handles a connection's requests in order, so
    // its reply means that the frame sent before it has been dealt with.
    xcb_get_input_focus_cookie_t done[2]{};
    bool pending[2] = {false, false};
    auto wait = [&](int i) {
        // A reply can be fetched only once, so a slot already waited for is skipped.
        if (!pending[i]) return;
        std::free(xcb_get_input_focus_reply(c, done[i], nullptr));
        pending[i] = false;
    };
    for (int k = 0;; ++k) {
        // Slots alternate, so frame k waits for frame k - 2. That also holds for the single socket
        // buffer, where it keeps the server from falling more than two frames behind.
        const int i = k & 1;
        wait(i);  // the server is done with this buffer's last frame
        // Counted from the start, not from the last frame, so small delays do not add up. At 50
        // frames a second, frame 10 is due after 200 ms.
        const auto due = start + k * interval;
        if (Clock::now() < due) std::this_thread::sleep_until(due);
        const auto elapsed = Clock::now() - start;
        // The weight follows the time that has really passed, so a slow server gets fewer, coarser
        // steps and not a longer fade. 200 ms into 1000 ms gives 51 of 256. Once the time is up it
        // is exactly kFadeWhole, which also ends the loop.
        const unsigned weight =
            elapsed >= duration
                ? kFadeWhole
                : static_cast<unsigned>(kFadeWhole * std::chrono::duration<double>(elapsed) /
                                        std::chrono::duration<double>(duration));
        // Through the socket, a request's bytes are written out (or copied) before
        // xcb_put_image returns: the one buffer may be blended into again at once.
        FrameBuffer& b = *buffers[i];
        blendImage(f, from, to, b.data(), weight);
        if (result.sharedMemory) {
            xcb_shm_put_image(
                c, s->root, gc, static_cast<std::uint16_t>(to.width),
                static_cast<std::uint16_t>(to.height), 0, 0, static_cast<std::uint16_t>(to.width),
                static_cast<std::uint16_t>(to.height), 0, 0, static_cast<std::uint8_t>(f.depth),
                XCB_IMAGE_FORMAT_Z_PIXMAP, 0, b.segment(), 0);
        } else {
            // Split into bands that each fit one request: 1080 rows in bands of 500 go as 500, 500
            // and 80.
            for (int y = 0; band > 0 && y < to.height; y += band) {
                const int rows = std::min(band, to.height - y);
                xcb_put_image(
                    c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, gc, static_cast<std::uint16_t>(to.width),
                    static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0,
                    static_cast<std::uint8_t>(f.depth),
                    static_cast<std::uint32_t>(to.stride * static_cast<std::size_t>(rows)),
                    b.data() + static_cast<std::size_t>(y) * to.stride);
            }
        }
        done[i] = xcb_get_input_focus(c);
        pending[i] = true;
        xcb_flush(c);
        ++result.frames;
        if (options.frameShown) {
            // The callback is to run after the server has handled the frame, not merely after it
            // was sent. The slot is then free, so the later wait returns at once.
            wait(i);
            options.frameShown(weight);
        }
        if (weight == kFadeWhole) break;
    }
    // Collects the replies still open, so the function returns only after the server has handled
    // the last frame, and before the buffers are released.
    wait(0);
    wait(1);
    xcb_free_gc(c, gc);
    qCDebug(lcWallpaper, "x11: faded in %d frames over %d ms%s", result.frames, options.durationMs,
            result.sharedMemory ? " (shared memory)" : "");
    return result;
}

}  // namespace murivex
