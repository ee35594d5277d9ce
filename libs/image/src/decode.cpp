// Decoding through the system's codec libraries. Each decoder reads the
// header first and checks the pixel memory against the caller's limit before
// any pixel buffer exists.

#include <png.h>
#include <stb_image.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include "tessaron/image/image.hpp"

namespace tessaron::image {

namespace {

// Turns encoded bytes into an 8-bit `Image`, or reads just the size. The two public functions at
// the end pick a format with `detect_format` and hand over to that format's section. Each section
// has a header step, which both functions share, and a decode step that settles the layout, has
// the expected memory checked and then fills the pixels. Library failures come back as an `Error`
// in the result, and small owner types release library handles on every return path. The input
// bytes are borrowed and must stay valid for the whole call.
Error fail(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

const unsigned char* bytes_of(std::string_view data) noexcept {
  return reinterpret_cast<const unsigned char*>(data.data());
}

// Checks `bytes` against the limit and sizes the output.
std::expected<Image, Error> make_image(Dimensions dims, PixelLayout layout, std::uint64_t bytes,
                                       const DecodeLimits& limits) {
  // Zero is caught here for all formats, so the decoders can rely on at least one row and one
  // column.
  if (dims.width == 0 || dims.height == 0) return std::unexpected(fail(ErrorKind::corrupt, "image has no pixels"));
  // `bytes` may be more than the output itself: callers add the decoder's working buffers, so the
  // limit covers both together.
  if (bytes > limits.max_alloc) return std::unexpected(fail(ErrorKind::too_large, "image exceeds the allocation limit"));
  Image image;
  image.width = dims.width;
  image.height = dims.height;
  image.layout = layout;
  // Sized from the layout, not from `bytes`, and zero-filled by `resize`.
  image.pixels.resize(static_cast<std::size_t>(decoded_size(dims, layout)));
  return image;
}

// ---- PNG (libpng's simplified interface) ----

struct PngReader {
  png_image image{};
  // libpng checks this version before it reads anything, so it has to be set before the first
  // call.
  PngReader() { image.version = PNG_IMAGE_VERSION; }
  // Releases what libpng holds when a read stops between the header and the pixels, as it does
  // when only the dimensions are wanted. After a finished read there is nothing left to free and
  // the call does nothing.
  ~PngReader() { png_image_free(&image); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
};

// Reads the header and leaves `reader` ready for `png_image_finish_read`. The layout comes from
// the alpha and color flags alone, so a palette or 16-bit file maps to one of the same four
// layouts.
std::expected<PixelLayout, Error> png_begin(PngReader& reader, std::string_view data) {
  if (png_image_begin_read_from_memory(&reader.image, data.data(), data.size()) == 0) {
    return std::unexpected(fail(ErrorKind::corrupt, reader.image.message));
  }
  const bool alpha = (reader.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const bool color = (reader.image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  if (color) return alpha ? PixelLayout::rgba : PixelLayout::rgb;
  return alpha ? PixelLayout::gray_alpha : PixelLayout::gray;
}

// The plain 8-bit libpng format whose channel order and count match the layout; the pixel buffer
// is sized on that match.
png_uint_32 png_format_of(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::gray: return PNG_FORMAT_GRAY;
    case PixelLayout::gray_alpha: return PNG_FORMAT_GA;
    case PixelLayout::rgb: return PNG_FORMAT_RGB;
    case PixelLayout::rgba: return PNG_FORMAT_RGBA;
  }
  return PNG_FORMAT_RGBA;
}

std::expected<Image, Error> decode_png(std::string_view data, const DecodeLimits& limits) {
  PngReader reader;
  auto layout = png_begin(reader, data);
  if (!layout) return std::unexpected(layout.error());
  const Dimensions dims{reader.image.width, reader.image.height};
  auto image = make_image(dims, *layout, decoded_size(dims, *layout), limits);
  if (!image) return image;
  // Replaces the file's own format, which may be 16-bit linear or use a color map, so that libpng
  // converts to 8-bit channels while reading.
  reader.image.format = png_format_of(*layout);
  // The row stride 0 means rows without padding, as `Image` wants them. No background color is
  // needed, since the chosen format keeps alpha whenever the file has it.
  if (png_image_finish_read(&reader.image, nullptr, image->pixels.data(), 0, nullptr) == 0) {
    return std::unexpected(fail(ErrorKind::corrupt, reader.image.message));
  }
  return image;
}

// ---- JPEG (TurboJPEG) ----

struct TurboHandle {
  // May be null when the library cannot set up a decompressor; `jpeg_header` checks for that
  // before the handle is used.
  tjhandle handle = tjInitDecompress();
  ~TurboHandle() {
    if (handle != nullptr) tjDestroy(handle);
  }
  TurboHandle() = default;
  TurboHandle(const TurboHandle&) = delete;
  TurboHandle& operator=(const TurboHandle&) = delete;
};

struct JpegHeader {
  Dimensions dims;
  PixelLayout layout = PixelLayout::rgb;
};

// Leaves the handle usable for the decompression that follows, so `decode_jpeg` passes the same
// one to both steps.
std::expected<JpegHeader, Error> jpeg_header(TurboHandle& turbo, std::string_view data) {
  if (turbo.handle == nullptr) return std::unexpected(fail(ErrorKind::corrupt, "JPEG decoder unavailable"));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(turbo.handle, bytes_of(data), data.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return std::unexpected(fail(ErrorKind::corrupt, tjGetErrorStr2(turbo.handle)));
  }
  if (width <= 0 || height <= 0) return std::unexpected(fail(ErrorKind::corrupt, "JPEG has no pixels"));
  // TurboJPEG does not convert these two color spaces to RGB, so they are turned away at the
  // header, which makes `read_dimensions` refuse them too.
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
    return std::unexpected(fail(ErrorKind::unsupported, "CMYK JPEG images are not supported"));
  }
  return JpegHeader{{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)},
                    colorspace == TJCS_GRAY ? PixelLayout::gray : PixelLayout::rgb};
}

std::expected<Image, Error> decode_jpeg(std::string_view data, const DecodeLimits& limits) {
  TurboHandle turbo;
  auto header = jpeg_header(turbo, data);
  if (!header) return std::unexpected(header.error());
  auto image = make_image(header->dims, header->layout, decoded_size(header->dims, header->layout), limits);
  if (!image) return image;
  // Must agree with the layout that sized the buffer: one byte per pixel for gray, three for RGB.
  // The pitch 0 in the call below means rows without padding.
  const int pixel_format = header->layout == PixelLayout::gray ? TJPF_GRAY : TJPF_RGB;
  // Progressive files with a huge number of scans are refused rather than
  // decoded for minutes.
  if (tjDecompress2(turbo.handle, bytes_of(data), data.size(), image->pixels.data(), static_cast<int>(image->width), 0,
                    static_cast<int>(image->height), pixel_format, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(turbo.handle) != TJERR_WARNING) {
    // Reached for fatal errors only. A warning, such as for data that ends early, keeps the pixels
    // decoded so far and counts as success.
    return std::unexpected(fail(ErrorKind::corrupt, tjGetErrorStr2(turbo.handle)));
  }
  return image;
}

// ---- TIFF (libtiff on a memory stream) ----

struct MemoryStream {
  // A borrowed view with a read position, handed to the libtiff callbacks below as their
  // `thandle_t`.
  std::string_view data;
  std::uint64_t pos = 0;
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<MemoryStream*>(h);
  // At or past the end this reports zero bytes, which also keeps the subtraction in the next line
  // from wrapping.
  if (size <= 0 || s->pos >= s->data.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), s->data.size() - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, static_cast<std::size_t>(n));
  s->pos += n;
  return static_cast<tmsize_t>(n);
}
// The stream is read-only, so a write is reported as failed.
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<MemoryStream*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  else if (whence == SEEK_END) base = s->data.size();
  // `toff_t` is unsigned, so a backward seek arrives as a huge number and the sum wraps to the
  // right place: position 10 with an offset of -4 gives 6. A position past the end is accepted
  // here and handled by `tiff_read`.
  s->pos = base + off;
  return s->pos;
}
// Nothing to close, as the bytes belong to the caller.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<MemoryStream*>(h)->data.size(); }
// Zero says that mapping is not available, so libtiff goes through `tiff_read`.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps libtiff from printing to standard error; the last error is kept.
int tiff_message(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  // Null for warnings, which are dropped; for errors it points at `TiffFile::error`. Text beyond
  // 255 characters is cut by `vsnprintf`.
  if (user != nullptr) {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *static_cast<std::string*>(user) = buf;
  }
  // Nonzero tells libtiff that the message is dealt with, so its global handler is not called as
  // well.
  return 1;
}

// Owns an open TIFF together with the stream and error text that libtiff points into. Those
// pointers are why it cannot be copied, and why the file is closed in the destructor body, while
// both members still exist.
struct TiffFile {
  MemoryStream stream;
  std::string error;
  // Stays null when opening fails. The constructor does not report that; `tiff_header` does, so it
  // has to run before other uses.
  TIFF* tif = nullptr;
  explicit TiffFile(std::string_view data, const DecodeLimits& limits) : stream{data} {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr) return;
    // `tmsize_t` is signed, so a limit above LONG_MAX would turn negative in the cast. The cap
    // holds for one libtiff allocation at a time; the total is checked in `make_image`.
    const std::uint64_t cap = std::min<std::uint64_t>(limits.max_alloc, static_cast<std::uint64_t>(LONG_MAX));
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(cap));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_message, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_message, nullptr);
    // "r" opens for reading and "m" turns memory mapping off.
    tif = TIFFClientOpenExt("memory", "rm", &stream, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                            tiff_unmap, opts);
    // libtiff has taken over the settings by now, so the options can go whether or not the file
    // opened.
    TIFFOpenOptionsFree(opts);
  }
  ~TiffFile() {
    if (tif != nullptr) TIFFClose(tif);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
};

// What the tags say about a TIFF's samples.
struct TiffSamples {
  // The initial values here stand in for a tag that the file leaves out and for which libtiff
  // supplies no default.
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  std::uint16_t bits = 1;
  std::uint16_t per_pixel = 1;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  // The meaning of the first extra sample; none without extra samples.
  std::optional<std::uint16_t> extra;
  std::uint16_t extra_count = 0;

  bool gray() const { return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE; }
};

struct TiffHeader {
  Dimensions dims;
  PixelLayout layout = PixelLayout::rgb;
  TiffSamples samples;
};

std::expected<TiffHeader, Error> tiff_header(TiffFile& file) {
  // The stored libtiff message is preferred; the fixed text serves when opening failed without
  // one.
  if (file.tif == nullptr) return std::unexpected(fail(ErrorKind::corrupt, file.error.empty() ? "unreadable TIFF" : file.error));
  std::uint32_t width = 0, height = 0;
  if (TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &height) != 1) {
    return std::unexpected(fail(ErrorKind::corrupt, "TIFF without dimensions"));
  }
  TiffSamples s;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(file.tif, TIFFTAG_PHOTOMETRIC, &s.photometric);
  TIFFGetFieldDefaulted(file.tif, TIFFTAG_BITSPERSAMPLE, &s.bits);
  TIFFGetFieldDefaulted(file.tif, TIFFTAG_SAMPLESPERPIXEL, &s.per_pixel);
  TIFFGetFieldDefaulted(file.tif, TIFFTAG_PLANARCONFIG, &s.planar);
  TIFFGetFieldDefaulted(file.tif, TIFFTAG_SAMPLEFORMAT, &s.format);
  TIFFGetFieldDefaulted(file.tif, TIFFTAG_ORIENTATION, &s.orientation);
  TIFFGetFieldDefaulted(file.tif, TIFFTAG_EXTRASAMPLES, &s.extra_count, &extra);
  // The array belongs to libtiff, so the first value is copied out and the header does not depend
  // on it.
  if (s.extra_count > 0 && extra != nullptr) s.extra = extra[0];
  // An extra sample of whatever meaning selects a layout with alpha; what that sample holds is
  // weighed later, during decoding.
  const bool alpha = s.extra_count > 0;
  // Kinds other than gray, such as palette images, become RGB or RGBA.
  PixelLayout layout = s.gray() ? (alpha ? PixelLayout::gray_alpha : PixelLayout::gray)
                                : (alpha ? PixelLayout::rgba : PixelLayout::rgb);
  return TiffHeader{Dimensions{width, height}, layout, s};
}

// Straight color from color premultiplied by alpha, rounded to nearest
// (max is the samples' full scale).
std::uint32_t unpremultiply(std::uint32_t color, std::uint32_t alpha, std::uint32_t max) {
  // Fully transparent pixels hold no color that could be recovered, and dividing by zero must be
  // avoided.
  if (alpha == 0) return 0;
  // Adding half the divisor rounds to nearest: color 64 with alpha 128 and max 255 gives (16320 +
  // 64) / 128 = 128. A color larger than its alpha, which proper data does not have, would pass
  // full scale and is capped in the next line.
  const std::uint64_t straight = (std::uint64_t{color} * max + alpha / 2) / alpha;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(straight, max));
}

// Whether the samples are plain enough to be read as they are stored:
// 8- or 16-bit unsigned gray or RGB, interleaved, rows top to bottom, with
// alpha (associated or unassociated) as the first extra sample.
bool tiff_samples_readable(const TiffSamples& s) {
  // Without extra samples the optional is empty and equals neither value, so images without alpha
  // take the RGBA interface instead.
  const bool alpha = s.extra == EXTRASAMPLE_ASSOCALPHA || s.extra == EXTRASAMPLE_UNASSALPHA;
  // Zero marks kinds not read directly. White-is-zero gray is among them, because its values would
  // have to be inverted.
  const unsigned colors = s.photometric == PHOTOMETRIC_MINISBLACK ? 1 : s.photometric == PHOTOMETRIC_RGB ? 3 : 0;
  // The sample count has to add up exactly: RGB with alpha and one more extra sample needs 3 + 2 =
  // 5.
  return alpha && colors != 0 && s.per_pixel == colors + s.extra_count && (s.bits == 8 || s.bits == 16) &&
         s.format == SAMPLEFORMAT_UINT && s.planar == PLANARCONFIG_CONTIG && s.orientation == ORIENTATION_TOPLEFT;
}

// Reads the samples of the strips or tiles themselves, so that alpha keeps
// the meaning its ExtraSamples tag gives it: unassociated alpha is stored
// straight and taken as it is, associated alpha is un-premultiplied.
std::expected<Image, Error> decode_tiff_samples(TiffFile& file, const TiffHeader& header, const DecodeLimits& limits) {
  TIFF* tif = file.tif;
  const TiffSamples& s = header.samples;
  const Dimensions dims = header.dims;
  const bool tiled = TIFFIsTiled(tif) != 0;
  // The decoded size of one full tile or strip; one buffer of this size is reused for all of them.
  const tmsize_t block = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  auto undecodable = [&] { return fail(ErrorKind::corrupt, file.error.empty() ? "undecodable TIFF" : file.error); };
  if (block <= 0) return std::unexpected(undecodable());
  // The block buffer is counted along with the output, and the check comes before either is
  // allocated.
  auto image = make_image(dims, header.layout, static_cast<std::uint64_t>(block) + decoded_size(dims, header.layout), limits);
  if (!image) return image;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(block));

  const bool wide = s.bits == 16;
  const std::uint32_t max = wide ? 65535 : 255;
  const unsigned colors = s.gray() ? 1 : 3;
  const bool associated = s.extra == EXTRASAMPLE_ASSOCALPHA;
  // The step from one pixel to the next, including extra samples that are skipped: 16-bit RGBA
  // takes 4 * 2 = 8 bytes.
  const std::size_t pixel_bytes = std::size_t{s.per_pixel} * (wide ? 2 : 1);
  const unsigned channels = channel_count(header.layout);
  // Sample `i` of a pixel at its stored depth. The copy avoids reading a 16-bit value from an
  // address that may not be aligned for it.
  auto sample = [wide](const std::uint8_t* pixel, unsigned i) -> std::uint32_t {
    if (!wide) return pixel[i];
    std::uint16_t v = 0;  // libtiff hands 16-bit samples over in host order
    std::memcpy(&v, pixel + 2 * std::size_t{i}, 2);
    return v;
  };
  // Scales 16-bit values with rounding: 32768 gives (8355840 + 32767) / 65535 = 128, and 65535
  // gives 255. 8-bit values pass unchanged.
  auto to8 = [wide](std::uint32_t v) { return static_cast<std::uint8_t>(wide ? (v * 255 + 32767) / 65535 : v); };
  // One row of `count` pixels from `src` into the image at (x, y).
  auto put_row = [&](const std::uint8_t* src, std::uint32_t x, std::uint32_t y, std::uint32_t count) {
    // Widened before multiplying, since the pixel index of a large image can exceed 32 bits.
    std::uint8_t* out = image->pixels.data() + (std::size_t{y} * dims.width + x) * channels;
    for (std::uint32_t i = 0; i < count; ++i, src += pixel_bytes) {
      // Alpha directly follows the color samples, so its index equals their number.
      const std::uint32_t a = sample(src, colors);
      for (unsigned c = 0; c < colors; ++c) {
        // Un-premultiplying happens at the stored depth, before the cut to 8 bits, so 16-bit data
        // does not lose precision first.
        const std::uint32_t v = sample(src, c);
        *out++ = to8(associated ? unpremultiply(v, a, max) : v);
      }
      *out++ = to8(a);
    }
  };

  if (tiled) {
    std::uint32_t tile_width = 0, tile_height = 0;
    if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width) != 1 || TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height) != 1 ||
        tile_width == 0 || tile_height == 0) {
      return std::unexpected(undecodable());
    }
    const std::size_t tile_row = std::size_t{tile_width} * pixel_bytes;
    for (std::uint32_t y = 0; y < dims.height; y += tile_height) {
      for (std::uint32_t x = 0; x < dims.width; x += tile_width) {
        const tmsize_t got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, 0), buffer.data(), block);
        // Tiles at the right and bottom edges are stored at full size and padded. With a width of
        // 100 and tiles of 64, the second column uses 36 pixels of each row, while its rows stay a
        // whole tile width apart.
        const std::uint32_t rows = std::min(tile_height, dims.height - y), cols = std::min(tile_width, dims.width - x);
        // The last needed row may end after its used columns, so just `rows - 1` full tile rows
        // plus that part are required. Less would leave bytes of an earlier tile in the buffer.
        if (got < 0 || static_cast<std::uint64_t>(got) < std::uint64_t{rows - 1} * tile_row + cols * pixel_bytes) {
          return std::unexpected(undecodable());
        }
        for (std::uint32_t r = 0; r < rows; ++r) put_row(buffer.data() + r * tile_row, x, y + r, cols);
      }
    }
  } else {
    std::uint32_t rows_per_strip = dims.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    // The tag's default is a huge number meaning a single strip, and clamping turns it into the
    // image height. The lower bound keeps the loop moving when the tag says zero.
    rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, dims.height);
    const std::size_t row_bytes = std::size_t{dims.width} * pixel_bytes;
    std::uint32_t strip = 0;
    for (std::uint32_t y = 0; y < dims.height; y += rows_per_strip, ++strip) {
      const tmsize_t got = TIFFReadEncodedStrip(tif, strip, buffer.data(), block);
      // The last strip may be shorter: a height of 10 with 4 rows per strip gives 4, 4 and 2.
      const std::uint32_t rows = std::min(rows_per_strip, dims.height - y);
      // A short strip is an error, as the buffer would still hold rows of the one before.
      if (got < 0 || static_cast<std::uint64_t>(got) < std::uint64_t{rows} * row_bytes) return std::unexpected(undecodable());
      for (std::uint32_t r = 0; r < rows; ++r) put_row(buffer.data() + r * row_bytes, 0, y + r, dims.width);
    }
  }
  return image;
}

std::expected<Image, Error> decode_tiff(std::string_view data, const DecodeLimits& limits) {
  // The limit is given here as well, so that it already binds libtiff while it reads the tags.
  TiffFile file(data, limits);
  auto header = tiff_header(file);
  if (!header) return std::unexpected(header.error());
  if (tiff_samples_readable(header->samples)) return decode_tiff_samples(file, *header, limits);

  // Every other kind goes through libtiff's RGBA interface: 32-bit RGBA
  // pixels, converted into the final layout.
  const Dimensions dims = header->dims;
  const PixelLayout layout = header->layout;
  // The raster exists alongside the output, so both count: 1000 x 1000 in RGB needs 4,000,000 +
  // 3,000,000 bytes.
  const std::uint64_t raster_bytes = dims.pixels() * 4;
  auto image = make_image(dims, layout, raster_bytes + decoded_size(dims, layout), limits);
  if (!image) return image;
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(dims.pixels()));
  // The orientation asks for the top row first, where libtiff's plain call would start at the
  // bottom. The final 0 lets it carry on after a damaged part instead of stopping, unlike the
  // direct sample reader, which refuses such a file.
  if (TIFFReadRGBAImageOriented(file.tif, dims.width, dims.height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) {
    return std::unexpected(fail(ErrorKind::corrupt, file.error.empty() ? "undecodable TIFF" : file.error));
  }
  // That interface hands out color premultiplied by alpha whenever it takes
  // the extra sample for alpha (it premultiplies unassociated alpha itself,
  // and takes an unspecified extra sample of color data for associated
  // alpha); its gray pixels keep their alpha as stored.
  const TiffSamples& s = header->samples;
  const bool premultiplied = layout == PixelLayout::rgba &&
                             (s.extra == EXTRASAMPLE_ASSOCALPHA || s.extra == EXTRASAMPLE_UNASSALPHA ||
                              (s.extra == EXTRASAMPLE_UNSPECIFIED && s.per_pixel > 3));
  std::uint8_t* out = image->pixels.data();
  for (std::uint32_t px : raster) {
    auto r = static_cast<std::uint8_t>(TIFFGetR(px)), g = static_cast<std::uint8_t>(TIFFGetG(px)),
         b = static_cast<std::uint8_t>(TIFFGetB(px));
    const auto a = static_cast<std::uint8_t>(TIFFGetA(px));
    if (premultiplied) {
      r = static_cast<std::uint8_t>(unpremultiply(r, a, 255));
      g = static_cast<std::uint8_t>(unpremultiply(g, a, 255));
      b = static_cast<std::uint8_t>(unpremultiply(b, a, 255));
    }
    // Gray pixels come back with equal red, green and blue, so red alone is the gray value. Each
    // case writes exactly the channels that the layout counted when the buffer was sized.
    switch (layout) {
      case PixelLayout::gray: *out++ = r; break;
      case PixelLayout::gray_alpha: *out++ = r; *out++ = a; break;
      case PixelLayout::rgb: *out++ = r; *out++ = g; *out++ = b; break;
      case PixelLayout::rgba: *out++ = r; *out++ = g; *out++ = b; *out++ = a; break;
    }
  }
  return image;
}

// ---- WebP ----

std::expected<std::pair<Dimensions, PixelLayout>, Error> webp_header(std::string_view data) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes_of(data), data.size(), &features) != VP8_STATUS_OK || features.width <= 0 ||
      features.height <= 0) {
    return std::unexpected(fail(ErrorKind::corrupt, "unreadable WebP"));
  }
  // The simple decoding calls used here read still images only. Refusing at the header means that
  // asking for the dimensions fails in the same way.
  if (features.has_animation != 0) return std::unexpected(fail(ErrorKind::unsupported, "animated WebP is not supported"));
  return std::pair{Dimensions{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)},
                   features.has_alpha != 0 ? PixelLayout::rgba : PixelLayout::rgb};
}

std::expected<Image, Error> decode_webp(std::string_view data, const DecodeLimits& limits) {
  auto header = webp_header(data);
  if (!header) return std::unexpected(header.error());
  const auto [dims, layout] = *header;
  auto image = make_image(dims, layout, decoded_size(dims, layout), limits);
  if (!image) return image;
  const int stride = static_cast<int>(image->row_bytes());
  // Both calls write straight into the image and are told its size, so libwebp can refuse a buffer
  // that is too small. They return null on failure.
  const std::uint8_t* ok =
      layout == PixelLayout::rgba
          ? WebPDecodeRGBAInto(bytes_of(data), data.size(), image->pixels.data(), image->pixels.size(), stride)
          : WebPDecodeRGBInto(bytes_of(data), data.size(), image->pixels.data(), image->pixels.size(), stride);
  if (ok == nullptr) return std::unexpected(fail(ErrorKind::corrupt, "undecodable WebP"));
  return image;
}

// ---- GIF and BMP (stb_image) ----

PixelLayout layout_of_channels(int channels) {
  switch (channels) {
    case 1: return PixelLayout::gray;
    case 2: return PixelLayout::gray_alpha;
    case 3: return PixelLayout::rgb;
    default: return PixelLayout::rgba;
  }
}

std::expected<std::pair<Dimensions, PixelLayout>, Error> stb_header(std::string_view data) {
  // stb_image takes the length as an int, so larger data has to be stopped before the casts here
  // and in `decode_stb`.
  if (data.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(fail(ErrorKind::too_large, "image data too large"));
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_memory(bytes_of(data), static_cast<int>(data.size()), &width, &height, &channels) == 0 ||
      width <= 0 || height <= 0) {
    return std::unexpected(fail(ErrorKind::corrupt, "unreadable image header"));
  }
  return std::pair{Dimensions{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)},
                   layout_of_channels(channels)};
}

std::expected<Image, Error> decode_stb(std::string_view data, Format format, const DecodeLimits& limits) {
  auto header = stb_header(data);
  if (!header) return std::unexpected(header.error());
  auto [dims, layout] = *header;
  // The GIF reader always yields RGBA and keeps two more frames of the same
  // size while it composes the first one.
  if (format == Format::gif) layout = PixelLayout::rgba;
  // The doubled size in the check below stands for stb_image's own result and the `Image` it is
  // copied into, which exist together. A 100 x 100 GIF takes 40,000 bytes per frame, so 80,000 +
  // 120,000 = 200,000 must fit; a BMP needs just the doubled part. It has to come first, as
  // stb_image allocates without knowing the limit.
  const std::uint64_t working = format == Format::gif ? 3 * decoded_size(dims, layout) : 0;
  if (decoded_size(dims, layout) * 2 + working > limits.max_alloc) {
    return std::unexpected(fail(ErrorKind::too_large, "image exceeds the allocation limit"));
  }
  int width = 0, height = 0, channels = 0;
  // The requested channel count fixes the size of the returned buffer; `channels` just reports
  // what the file had. The deleter frees the buffer on each return below.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes_of(data), static_cast<int>(data.size()), &width, &height, &channels,
                            static_cast<int>(channel_count(layout))),
      stbi_image_free);
  // The buffer was sized by the second reading and the copy below by the first, so differing
  // dimensions would make the copy run past one of them.
  if (!pixels || static_cast<std::uint32_t>(width) != dims.width || static_cast<std::uint32_t>(height) != dims.height) {
    return std::unexpected(fail(ErrorKind::corrupt, "undecodable image"));
  }
  auto image = make_image(dims, layout, decoded_size(dims, layout), limits);
  if (!image) return image;
  std::memcpy(image->pixels.data(), pixels.get(), image->pixels.size());
  return image;
}

}  // namespace

// Runs the same header steps as `decode`, so a file refused there, such as a CMYK JPEG, gives the
// same error here. Success does not promise that the pixels can be decoded.
std::expected<Dimensions, Error> read_dimensions(std::string_view data) {
  const auto format = detect_format(data);
  if (!format) return std::unexpected(fail(ErrorKind::unsupported, "unrecognised image format"));
  switch (*format) {
    case Format::png: {
      PngReader reader;
      auto layout = png_begin(reader, data);
      if (!layout) return std::unexpected(layout.error());
      return Dimensions{reader.image.width, reader.image.height};
    }
    case Format::jpeg: {
      TurboHandle turbo;
      auto header = jpeg_header(turbo, data);
      if (!header) return std::unexpected(header.error());
      return header->dims;
    }
    case Format::tiff: {
      // No caller limit exists here; the default one merely bounds what libtiff may allocate for
      // the tags.
      TiffFile file(data, DecodeLimits{});
      auto header = tiff_header(file);
      if (!header) return std::unexpected(header.error());
      return header->dims;
    }
    case Format::webp: {
      auto header = webp_header(data);
      if (!header) return std::unexpected(header.error());
      return header->first;
    }
    case Format::gif:
    case Format::bmp: {
      auto header = stb_header(data);
      if (!header) return std::unexpected(header.error());
      return header->first;
    }
  }
  // Each named format returns inside the switch, so this is reached just for a value outside the
  // enumeration.
  return std::unexpected(fail(ErrorKind::unsupported, "unrecognised image format"));
}

// The format comes from the data alone, and a decoder that fails is not followed by a try with
// another. GIF and BMP share one decoder, which still needs the format because their memory needs
// differ.
std::expected<Image, Error> decode(std::string_view data, const DecodeLimits& limits) {
  const auto format = detect_format(data);
  if (!format) return std::unexpected(fail(ErrorKind::unsupported, "unrecognised image format"));
  switch (*format) {
    case Format::png: return decode_png(data, limits);
    case Format::jpeg: return decode_jpeg(data, limits);
    case Format::tiff: return decode_tiff(data, limits);
    case Format::webp: return decode_webp(data, limits);
    case Format::gif:
    case Format::bmp: return decode_stb(data, *format, limits);
  }
  return std::unexpected(fail(ErrorKind::unsupported, "unrecognised image format"));
}

}  // namespace tessaron::image
