/*
 * Builds what the toolkit tests share: PNG resources painted in memory, a frame on a headless
 * window, and probes that record draws, presses and reported values. A bitmap is painted with
 * cairo, encoded to PNG bytes and registered under an id, after which a CBitmap can load it by
 * that id. Probes and listeners append to a log given by the test, so one log can show the order
 * of events across both.
 */
#include "tests/toolkit/toolkit_test_support.h"

namespace toolkit_test {
namespace {

// cairo may hand over the PNG in several pieces, so each is added to the end; the closure is the
// vector that collects them.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Registered bytes must outlive every bitmap loaded from them: they are kept for the whole test run.
std::vector<std::unique_ptr<std::vector<unsigned char>>>& keptBytes() {
  static std::vector<std::unique_ptr<std::vector<unsigned char>>> kept;
  return kept;
}

}  // namespace

void fill(cairo_t* cr, const vst::CRect& rect, const vst::CColor& color) {
  cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr);
}

void registerBitmap(int id, int width, int height, const std::function<void(cairo_t*)>& paint) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // Keeps edges hard, so that pixels have exactly the painted colours and tests can compare them
  // for equality.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  paint(cr);
  cairo_destroy(cr);
  auto bytes = std::make_unique<std::vector<unsigned char>>();
  cairo_surface_write_to_png_stream(surface, appendBytes, bytes.get());
  cairo_surface_destroy(surface);
  // The registry is given the address of the vector's buffer. Moving the unique_ptr into
  // keptBytes() does not move that buffer, so the address stays good.
  vst::registerResource(id, bytes->data(), bytes->size());
  keptBytes().push_back(std::move(bytes));
}

void registerStackedBitmap(int id, int width, int frameHeight, const std::vector<vst::CColor>& frames) {
  registerBitmap(id, width, frameHeight * static_cast<int>(frames.size()), [&](cairo_t* cr) {
    for (std::size_t k = 0; k < frames.size(); ++k) {
      // With a frameHeight of 20, frame 1 starts at row 20 and ends before row 40.
      const int top = frameHeight * static_cast<int>(k);
      fill(cr, vst::CRect(0, top, width, top + frameHeight), frames[k]);
    }
  });
}

HeadlessFrame::HeadlessFrame(const vst::CRect& size, vst::AEffGUIEditor* editor) {
  auto headless = std::make_unique<vst::HeadlessWindow>();
  // Taken before the window is moved into the frame. The frame owns it from then on, so this
  // pointer must not be used after the frame is gone.
  window = headless.get();
  frame = std::make_unique<vst::CFrame>(size, std::move(headless), editor);
}

void HeadlessFrame::clear(const vst::CColor& color) {
  vst::CDrawContext* context = frame->getDrawContext();
  context->setFillColor(color);
  context->fillRect(vst::CRect(0, 0, frame->getWidth(), frame->getHeight()));
}

void ProbeView::draw(vst::CDrawContext* context) {
  ++draws;
  context->setFillColor(color);
  context->fillRect(size);
  // Without this the view would stay dirty and be drawn again at the next idle pass.
  setDirty(false);
}

void ProbeView::mouse(vst::CDrawContext*, vst::CPoint& where) {
  ++presses;
  lastPress = where;
  if (log) log->push_back("press " + name);
}

void RecordingListener::valueChanged(vst::CDrawContext*, vst::CControl* control) {
  Report report{control->getTag(), control->getValue(), {}};
  // For other controls the text stays empty, and their log line then ends in a space after the
  // tag.
  if (auto* field = dynamic_cast<vst::CTextEdit*>(control)) report.text = field->getText();
  reports.push_back(report);
  if (log) log->push_back("report " + std::to_string(report.tag) + " " + report.text);
}

std::vector<float> RecordingListener::values() const {
  std::vector<float> result;
  for (const Report& report : reports) result.push_back(report.value);
  return result;
}

}  // namespace toolkit_test
