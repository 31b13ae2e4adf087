// The GDI drawing backend: top-down 32-bit DIB sections (the byte layout of cairo's RGB24), Arial through GDI, PNG
// images through WIC.
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincodec.h>

#include <algorithm>
#include <map>
#include <utility>

#include "toolkit/canvas.h"
#include "toolkit/draw_context.h"
#include "toolkit/win32_backend.h"

namespace vst {
namespace {

// A COLORREF holds red in its low byte (0x00BBGGRR), while the DIB's pixels are 0x00RRGGBB, so the
// two cannot be exchanged directly.
COLORREF colorRef(const CColor& color) {
  return RGB(color.red, color.green, color.blue);
}

// Both rectangle types leave out right and bottom, so the edges carry over unchanged.
RECT winRect(const CRect& rect) {
  return RECT{rect.left, rect.top, rect.right, rect.bottom};
}

// A DIB section selected into a memory DC of its own; at least one pixel, since GDI makes no empty bitmap.
class DibSurface {
 public:
  // w and h keep the requested size, with negatives turned to 0, while the bitmap has at least one
  // pixel each way: 0 x 5 reports width 0 over a 1 x 5 bitmap.
  DibSurface(int width, int height) : w(std::max(width, 0)), h(std::max(height, 0)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = std::max(w, 1);
    // A negative height makes the DIB top-down, so row 0 comes first in memory, as users of
    // pixels() expect.
    info.bmiHeader.biHeight = -std::max(h, 1);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The DC's original bitmap is kept for the destructor, which must select it back before
    // deleting ours: GDI does not delete a bitmap that is still selected.
    previous = SelectObject(dc, bitmap);
  }
  ~DibSurface() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;

  // The bits pointer stays null when the DIB section could not be created.
  bool valid() const { return bits != nullptr; }
  // GDI's pending drawing done, for reading or writing the bits directly.
  PixelRows pixels() const {
    GdiFlush();
    // The stride counts pixels, not bytes. Rows of 32-bit pixels need no padding, so it equals the
    // bitmap's real width.
    return PixelRows{static_cast<std::uint32_t*>(bits), w, h, std::max(w, 1)};
  }

  // `source` with its top-left at `origin`, within `area`; `key` leaves out pixels of that colour.
  void blit(const DibSurface& source, const CPoint& origin, const CRect& area, const COLORREF* key) const {
    // Cutting the area does not shift the picture: with origin.x 10 and area.left 25, reading
    // starts at source column 15.
    const int sx = area.left - origin.x;
    const int sy = area.top - origin.y;
    if (key) {
      TransparentBlt(dc, area.left, area.top, area.width(), area.height(), source.dc, sx, sy, area.width(),
                     area.height(), *key);
    } else {
      BitBlt(dc, area.left, area.top, area.width(), area.height(), source.dc, sx, sy, SRCCOPY);
    }
  }

  const int w;
  const int h;
  HDC dc;

 private:
  HBITMAP bitmap;
  HGDIOBJ previous;
  void* bits = nullptr;
};

// Fonts made once per size and face for the life of the process's use of the toolkit.
class FontCache {
 public:
  ~FontCache() {
    for (const auto& entry : fonts) DeleteObject(entry.second);
  }

  // The cache keeps ownership of the returned handle. The underline bit is masked off because
  // drawString draws that line itself, so plain and underlined text of one size share a font.
  HFONT font(const FontChoice& choice) {
    const int face = choice.face & (kBoldFace | kItalicFace);
    // The lookup inserts a null handle for a new key, and the reference lets the creation below
    // fill it. If creation fails the slot stays null and the next call tries again.
    HFONT& slot = fonts[{choice.pixelSize, face}];
    if (!slot) {
      // A negative height asks for the em size, as cairo's font size does.
      slot = CreateFontW(-choice.pixelSize, 0, 0, 0, (face & kBoldFace) ? FW_BOLD : FW_NORMAL,
                         (face & kItalicFace) ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                         CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS, L"Arial");
    }
    return slot;
  }

 private:
  std::map<std::pair<int, int>, HFONT> fonts;
};

// One cache, built on first use, serves all canvases.
HFONT standardFont(const FontChoice& choice) {
  static FontCache cache;
  return cache.font(choice);
}

// The surface is public because decodePng writes its pixels and GdiCanvas copies from it.
class GdiImage : public Image {
 public:
  GdiImage(int width, int height) : surface(width, height) {}
  int width() const override { return surface.w; }
  int height() const override { return surface.h; }

  DibSurface surface;
};

class GdiCanvas : public Canvas {
 public:
  // These settings hold for the life of the DC. Transparent mode keeps the pixels behind the
  // glyphs, and baseline alignment makes the origin given to text() the baseline point that
  // drawString computes.
  GdiCanvas(int width, int height) : surface(width, height) {
    SetBkMode(surface.dc, TRANSPARENT);
    SetTextAlign(surface.dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  }

  int width() const override { return surface.w; }
  int height() const override { return surface.h; }
  PixelRows pixels() override { return surface.pixels(); }

  void fill(const CRect& area, const CColor& color) override {
    const RECT rect = winRect(area);
    SetDCBrushColor(surface.dc, colorRef(color));
    // The stock DC brush takes its colour from the DC, so no brush has to be created and deleted
    // for each fill.
    FillRect(surface.dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  }

  void line(const CPoint& from, const CPoint& to, int lineWidth, const CColor& color, const CRect& clip) override {
    // Saves the clip region and the selected pen, so the narrower clip does not affect later
    // drawing.
    const int saved = SaveDC(surface.dc);
    IntersectClipRect(surface.dc, clip.left, clip.top, clip.right, clip.bottom);
    HPEN pen = CreatePen(PS_SOLID, lineWidth, colorRef(color));
    SelectObject(surface.dc, pen);
    MoveToEx(surface.dc, from.x, from.y, nullptr);
    LineTo(surface.dc, to.x, to.y);
    // Restoring deselects the pen, which must happen before it is deleted.
    RestoreDC(surface.dc, saved);
    DeleteObject(pen);
  }

  FontMetrics fontMetrics(const FontChoice& font) override {
    // GDI measures whatever font is selected. Each text method selects its own, so they can be
    // called in any order.
    SelectObject(surface.dc, standardFont(font));
    TEXTMETRICW metrics{};
    GetTextMetricsW(surface.dc, &metrics);
    return FontMetrics{metrics.tmAscent, metrics.tmDescent};
  }

  int textWidth(const std::string& text, const FontChoice& font) override {
    const std::wstring wide = latin1ToWide(text);
    if (wide.empty()) return 0;
    SelectObject(surface.dc, standardFont(font));
    SIZE size{};
    // Measured with the same cached font and default spacing that text() draws with, so centred
    // and right-aligned text lands where drawString computed.
    GetTextExtentPoint32W(surface.dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return size.cx;
  }

  void text(const std::string& text, const CPoint& origin, const FontChoice& font, const CColor& color,
            const CRect& clip) override {
    const std::wstring wide = latin1ToWide(text);
    const RECT rect = winRect(clip);
    SelectObject(surface.dc, standardFont(font));
    SetTextColor(surface.dc, colorRef(color));
    // ETO_CLIPPED cuts glyphs at the rectangle; without ETO_OPAQUE the background is left alone.
    ExtTextOutW(surface.dc, origin.x, origin.y, ETO_CLIPPED, &rect, wide.c_str(), static_cast<UINT>(wide.size()),
                nullptr);
  }

  void drawImage(const Image& source, const CPoint& origin, const CRect& area, bool keyed) override {
    static constexpr COLORREF kWhite = RGB(255, 255, 255);
    // The cast is unchecked, so the source must be a GdiImage, the type decodePng makes. With a
    // key only exact white is left out: 255, 255, 255 is skipped and 254, 255, 255 is copied.
    surface.blit(static_cast<const GdiImage&>(source).surface, origin, area, keyed ? &kWhite : nullptr);
  }

  void copy(Canvas& source, const CPoint& origin, const CRect& area) override {
    // Also an unchecked cast: the source must be a canvas from this backend's createCanvas.
    surface.blit(static_cast<GdiCanvas&>(source).surface, origin, area, nullptr);
  }

 private:
  DibSurface surface;
};

// unique_ptr calls its deleter only for a non-null pointer, so no check is needed.
struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T>
using ComRef = std::unique_ptr<T, ComRelease>;

// COM for the calling thread while decoding; a host that set it up already keeps its own settings.
class ComScope {
 public:
  // S_FALSE, meaning COM was already set up in the same mode, counts as success and also needs its
  // CoUninitialize. A thread in another mode makes the call fail, and then nothing is undone.
  ComScope() : initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (initialised) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised;
};

}  // namespace

std::unique_ptr<Image> decodePng(const unsigned char* data, std::size_t size) {
  // WIC takes the length as a 32-bit DWORD, so larger input is refused before the cast below could
  // cut it.
  if (!data || size == 0 || size > 0xFFFFFFFFu) return nullptr;
  // Declared first so that it is destroyed last, after the COM references below have been
  // released.
  ComScope com;
  IWICImagingFactory* rawFactory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&rawFactory)))) {
    return nullptr;
  }
  // Each raw pointer is wrapped as soon as its call succeeds, so the early returns that follow
  // release it.
  const ComRef<IWICImagingFactory> factory(rawFactory);
  IWICStream* rawStream = nullptr;
  if (FAILED(factory->CreateStream(&rawStream))) return nullptr;
  const ComRef<IWICStream> stream(rawStream);
  // The stream reads the caller's memory in place, so data must stay valid until the pixels are
  // copied out below.
  if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)))) return nullptr;
  IWICBitmapDecoder* rawDecoder = nullptr;
  if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &rawDecoder))) {
    return nullptr;
  }
  const ComRef<IWICBitmapDecoder> decoder(rawDecoder);
  GUID container{};
  // WIC picks a decoder by content and would accept other formats, such as JPEG; this check limits
  // input to PNG.
  if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatPng) return nullptr;
  IWICBitmapFrameDecode* rawFrame = nullptr;
  if (FAILED(decoder->GetFrame(0, &rawFrame))) return nullptr;
  const ComRef<IWICBitmapFrameDecode> frame(rawFrame);
  IWICFormatConverter* rawConverter = nullptr;
  if (FAILED(factory->CreateFormatConverter(&rawConverter))) return nullptr;
  const ComRef<IWICFormatConverter> converter(rawConverter);
  // Premultiplied: what shows through transparent pixels is black, as with cairo's decoder.
  if (FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  UINT width = 0;
  UINT height = 0;
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0) return nullptr;
  auto image = std::make_unique<GdiImage>(static_cast<int>(width), static_cast<int>(height));
  // A bitmap that could not be allocated, for instance for huge dimensions, ends here before its
  // pixels are written.
  if (!image->surface.valid()) return nullptr;
  const PixelRows rows = image->surface.pixels();
  // WIC wants bytes per row: a 100 pixel wide image gives 400.
  const UINT stride = static_cast<UINT>(rows.stride * 4);
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, reinterpret_cast<BYTE*>(rows.data)))) {
    return nullptr;
  }
  // The alpha byte cleared, as GDI's own drawing leaves it: TransparentBlt compares whole pixels with its key.
  for (int y = 0; y < rows.height; ++y) {
    // 0xFFFFFFFF becomes 0x00FFFFFF, which equals the white key used by drawImage.
    for (int x = 0; x < rows.width; ++x) rows.data[y * rows.stride + x] &= 0x00FFFFFFu;
  }
  return image;
}

std::unique_ptr<Canvas> createCanvas(int width, int height) {
  return std::make_unique<GdiCanvas>(width, height);
}

}  // namespace vst
