// Font families, fonts, and measuring and drawing one line of text. Fonts are Cairo
// scaled fonts found through fontconfig, anti-aliased in grey levels.
//
// As GDI+ does without a string format, a line is laid out with a padding of 1/6 em on
// its left and right: the measured box is padding + advance + padding wide and one line
// high, and the glyphs start one padding to the right of the layout origin.
#include <cmath>
#include <new>
#include <string>

#include "platform/gdiplus/GdiObjects.h"
#include "platform/win32/MessageBox.h"

using gdiplus::fail;

namespace {
std::string lineText(const char16_t* string, int length) {
    // A negative length means that the string is zero-terminated. Otherwise exactly length units
    // are copied first, so the caller's string needs no terminator: length 3 of "Hello" gives
    // "Hel".
    if (length < 0) return win32::toUtf8(string);
    return win32::toUtf8(std::u16string(string, static_cast<size_t>(length)).c_str());
}

// Pixels per unit at the 96 dots per inch of a desktop.
double pixelsPerUnit(int unit) {
    // A 12 point font comes out at 12 * 96 / 72 = 16 pixels. An unknown unit gives 0, which
    // GdipCreateFont takes as the sign to refuse it.
    switch (unit) {
        case UnitWorld:
        case UnitDisplay:
        case UnitPixel:
            return 1.0;
        case UnitPoint:
            return 96.0 / 72.0;
        case UnitInch:
            return 96.0;
        case UnitDocument:
            return 96.0 / 300.0;
        case UnitMillimeter:
            return 96.0 / 25.4;
        default:
            return 0.0;
    }
}

// Measuring and drawing both take the padding from here, so the drawn text starts where the
// measured box expects it. A 24 pixel font gets 4 pixels on each side.
double padding(const GpFont* font) { return font->pixelSize / 6.0; }
}  // namespace

GpStatus GdipCreateFontFamilyFromName(const char16_t* name, void* fontCollection, GpFontFamily** fontFamily) {
    if (fontFamily == nullptr) return InvalidParameter;
    *fontFamily = nullptr;
    if (name == nullptr || fontCollection != nullptr) return InvalidParameter;
    std::string utf8 = win32::toUtf8(name);
    // An empty name is refused here because it gives fontconfig no family to match.
    if (utf8.empty()) return FontFamilyNotFound;
    auto* made = new (std::nothrow) GpFontFamily;
    if (made == nullptr) return OutOfMemory;
    // fontconfig substitutes its best match for any family (Arial: Liberation Sans).
    made->name = std::move(utf8);
    *fontFamily = made;
    return Ok;
}

GpStatus GdipDeleteFontFamily(GpFontFamily* fontFamily) {
    if (fontFamily == nullptr) return InvalidParameter;
    delete fontFamily;
    return Ok;
}

GpStatus GdipCreateFont(const GpFontFamily* fontFamily, float emSize, int style, int unit, GpFont** font) {
    if (font == nullptr) return InvalidParameter;
    *font = nullptr;
    // Comparing with exactly 0.0 is sound because pixelsPerUnit returns that literal for unknown
    // units. The finite test is needed for NaN, which the <= 0 test would let through.
    if (fontFamily == nullptr || !std::isfinite(emSize) || emSize <= 0 || pixelsPerUnit(unit) == 0.0)
        return InvalidParameter;
    auto* made = new (std::nothrow) GpFont;
    if (made == nullptr) return OutOfMemory;
    // From here on, a failed return frees the font together with its scaled font.
    std::unique_ptr<GpFont> result(made);
    result->family = fontFamily->name;
    result->pixelSize = static_cast<float>(emSize * pixelsPerUnit(unit));
    result->style = style;
    cairo_font_face_t* face = cairo_toy_font_face_create(
        result->family.c_str(), (style & FontStyleItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
        (style & FontStyleBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t fontMatrix;
    cairo_matrix_t identity;
    // The font matrix scales the em square to pixelSize. The identity matrix stands for the
    // transformation of the context the text is drawn on; drawing calls here do not scale that
    // context, so the two agree.
    cairo_matrix_init_scale(&fontMatrix, result->pixelSize, result->pixelSize);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Metric hinting rounds advances and font extents to whole pixels, so measured boxes and glyph
    // positions fall on the pixel grid.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    result->scaledFont.reset(cairo_scaled_font_create(face, &fontMatrix, &identity, options));
    // The scaled font keeps what it needs of the options and the face, so both can be released
    // now, before the status check that may return early.
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
    // Cairo returns an error object instead of null, so failure shows only in the status.
    if (cairo_scaled_font_status(result->scaledFont.get()) != CAIRO_STATUS_SUCCESS) return FontFamilyNotFound;
    *font = result.release();
    return Ok;
}

GpStatus GdipDeleteFont(GpFont* font) {
    if (font == nullptr) return InvalidParameter;
    delete font;
    return Ok;
}

GpStatus GdipMeasureString(GpGraphics* graphics, const char16_t* string, int length, const GpFont* font,
                           const RectF* layoutRect, const GpStringFormat*, RectF* boundingBox,
                           int* codepointsFitted, int* linesFilled) {
    if (graphics == nullptr) return InvalidParameter;
    // The only negative length accepted is -1, for a zero-terminated string. The graphics object
    // serves just to record this failure: measuring needs the font alone and sends nothing to the
    // window.
    if (string == nullptr || font == nullptr || layoutRect == nullptr || boundingBox == nullptr ||
        length < -1)
        return fail(graphics, InvalidParameter);
    const std::string text = lineText(string, length);
    cairo_text_extents_t textExtents;
    cairo_font_extents_t fontExtents;
    cairo_scaled_font_text_extents(font->scaledFont.get(), text.c_str(), &textExtents);
    cairo_scaled_font_extents(font->scaledFont.get(), &fontExtents);
    const double pad = padding(font);
    boundingBox->X = layoutRect->X;
    boundingBox->Y = layoutRect->Y;
    // The advance is used instead of the inked width, so trailing spaces count. With a 24 pixel
    // font and an advance of 100 the box is 4 + 100 + 4 = 108 wide; empty text gets no padding at
    // all.
    boundingBox->Width = text.empty() ? 0.0f : static_cast<float>(pad + textExtents.x_advance + pad);
    boundingBox->Height = text.empty() ? 0.0f : static_cast<float>(fontExtents.height);
    // These are UTF-16 units, so a character stored as a surrogate pair counts as two. The whole
    // string is reported as fitted, since nothing is cut to the layout rectangle.
    const int units = length < 0 ? static_cast<int>(std::char_traits<char16_t>::length(string)) : length;
    if (codepointsFitted != nullptr) *codepointsFitted = units;
    if (linesFilled != nullptr) *linesFilled = units > 0 ? 1 : 0;
    return Ok;
}

GpStatus GdipDrawString(GpGraphics* graphics, const char16_t* string, int length, const GpFont* font,
                        const RectF* layoutRect, const GpStringFormat*, const GpBrush* brush) {
    if (graphics == nullptr) return InvalidParameter;
    if (string == nullptr || font == nullptr || layoutRect == nullptr || brush == nullptr || length < -1)
        return fail(graphics, InvalidParameter);
    const std::string text = lineText(string, length);
    // Empty text succeeds without touching the window, even when the graphics object is already
    // marked lost.
    if (text.empty()) return Ok;
    cairo_font_extents_t fontExtents;
    cairo_scaled_font_extents(font->scaledFont.get(), &fontExtents);
    const double x = layoutRect->X + padding(font);
    // Cairo places text by its baseline while the layout rectangle gives the top of the line, so
    // the ascent is added: Y 10 with an ascent of 22 puts the baseline at 32.
    const double baseline = layoutRect->Y + fontExtents.ascent;
    const ARGB color = brush->color;
    cairo_scaled_font_t* scaledFont = font->scaledFont.get();
    // Capturing by reference works because paintOnWindow runs the lambda before it returns, while
    // text and the positions still exist.
    return gdiplus::paintOnWindow(graphics, "GdipDrawString", [&](cairo_t* cr) {
        // This is the same scaled font that GdipMeasureString reads, so the drawn advance matches
        // the measured one. It is set on each call because paintOnWindow restores the context
        // afterwards.
        cairo_set_scaled_font(cr, scaledFont);
        gdiplus::setSourceArgb(cr, color);
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, text.c_str());
    });
}
