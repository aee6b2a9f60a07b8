/*
 * Draws a picture under a scale and an offset that wheel, pinch and drag change. Zooming goes
 * through zoomAt, and both zooming and panning end in clampTranslation, which holds the offset
 * within the margins. setTransformation stores its values unclamped, and infinite margins, the
 * initial state, leave panning unbounded. signalReady tells a listener that picture and size are
 * both there, so that a fit can be computed.
 */
#include "Views/ZoomPanView.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

namespace korvel {

PictureFit fitPicture(double W, double H, double w, double h) {
    PictureFit fit;
    if (w <= 0 || h <= 0) return fit;
    const double across = W / w, down = H / h;
    // The fit may enlarge a small picture beyond the zoom limit; only the
    // floor applies.
    fit.scale = std::max(ZoomPanView::kMinScale, std::min(across, down));
    fit.dx = (W - fit.scale * w) / 2;
    fit.dy = (H - fit.scale * h) / 2;
    // Margins are in picture pixels, for the axis with room to spare. A 500 × 200 picture on 1000
    // × 800 gets scale 2, dy 200 and a vertical margin of 100.05. clampTranslation then allows dy
    // from 199.9 to 200.1, so the extra 0.05 keeps the centred position inside the range despite
    // rounding.
    if (across > down)
        fit.horizontalMargin = (W - fit.scale * w) / (2 * fit.scale) + 0.05;
    else if (down > across)
        fit.verticalMargin = (H - fit.scale * h) / (2 * fit.scale) + 0.05;
    return fit;
}

ZoomPanView::ZoomPanView() {
    add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
               Gdk::POINTER_MOTION_MASK | Gdk::TOUCH_MASK);
    drag_ = Gtk::GestureDrag::create(*this);
    // Drag updates report the distance from the drag's start, not from the last event, so the
    // offset at the start is kept as their base.
    drag_->signal_drag_begin().connect([this](double, double) {
        dragStartX_ = dx_;
        dragStartY_ = dy_;
    });
    drag_->signal_drag_update().connect([this](double x, double y) {
        dx_ = dragStartX_ + x;
        dy_ = dragStartY_ + y;
        clampTranslation();
        queue_draw();
    });
    pinch_ = Gtk::GestureZoom::create(*this);
    pinch_->signal_begin().connect([this](GdkEventSequence*) { pinchStartScale_ = scale_; });
    pinch_->signal_scale_changed().connect([this](double delta) {
        double x = get_allocated_width() / 2.0, y = get_allocated_height() / 2.0;
        pinch_->get_bounding_box_center(x, y);
        // delta is relative to the start of the pinch, but zoomAt expects a factor on the current
        // scale. Started at 0.5 and now at 0.55, a delta of 1.2 leads to 0.6.
        zoomAt(pinchStartScale_ * delta / scale_, x, y);
    });
}

void ZoomPanView::setPicture(Cairo::RefPtr<Cairo::ImageSurface> surface, int width, int height) {
    surface_ = std::move(surface);
    pictureWidth_ = surface_ ? width : 0;
    pictureHeight_ = surface_ ? height : 0;
    queue_draw();
    // A widget not yet laid out reports a size of 1 × 1; the signal then comes from
    // on_size_allocate.
    if (surface_ && get_allocated_width() > 1 && get_allocated_height() > 1) ready_.emit();
}

void ZoomPanView::setTransformation(double scale, double dx, double dy) {
    scale_ = scale;
    dx_ = dx;
    dy_ = dy;
    queue_draw();
}

// Neither clamps nor redraws: new margins take effect at the next zoom or pan.
void ZoomPanView::setMargins(double horizontal, double vertical) {
    horizontalMargin_ = horizontal;
    verticalMargin_ = vertical;
}

void ZoomPanView::zoomAt(double factor, double x, double y) {
    if (!surface_ || factor <= 0) return;
    const double W = get_allocated_width(), H = get_allocated_height();
    // Never so small that the margins' frame no longer covers the view (panning
    // could not keep it inside), and no jump when a fit started beyond a limit.
    double cover = 0;
    if (std::isfinite(horizontalMargin_)) cover = std::max(cover, W / (pictureWidth_ + 2 * horizontalMargin_));
    if (std::isfinite(verticalMargin_)) cover = std::max(cover, H / (pictureHeight_ + 2 * verticalMargin_));
    // Including the current scale keeps low ≤ high, as std::clamp requires. From a fit at 3,
    // zooming in stays at 3; once zoomed out to 1.5, the ceiling is 2 again.
    const double low = std::min(std::max(kMinScale, cover), scale_);
    const double high = std::max(kMaxScale, scale_);
    const double next = std::clamp(scale_ * factor, low, high);
    // The picture point under (x, y), taken before scale_ changes. At scale 1 and offset 0,
    // doubling at x = 100 gives dx = -100, and 2 × 100 - 100 is 100 again.
    const double px = (x - dx_) / scale_, py = (y - dy_) / scale_;
    dx_ = x - next * px;
    dy_ = y - next * py;
    scale_ = next;
    clampTranslation();
    queue_draw();
}

void ZoomPanView::panBy(double x, double y) {
    dx_ += x;
    dy_ += y;
    clampTranslation();
    queue_draw();
}

void ZoomPanView::clampTranslation() {
    if (!surface_) return;
    auto clampAxis = [this](double& d, double view, double size, double margin) {
        if (!std::isfinite(margin)) return;
        // At high the frame's left or top edge touches the view's edge, at low its right or bottom
        // edge does.
        const double low = view - scale_ * (size + margin), high = scale_ * margin;
        // A frame narrower than the view is centred instead.
        d = low <= high ? std::clamp(d, low, high) : (view - scale_ * size) / 2;
    };
    clampAxis(dx_, get_allocated_width(), pictureWidth_, horizontalMargin_);
    clampAxis(dy_, get_allocated_height(), pictureHeight_, verticalMargin_);
}

bool ZoomPanView::on_scroll_event(GdkEventScroll* event) {
    double factor = 1;
    switch (event->direction) {
        case GDK_SCROLL_UP: factor = 1.1; break;
        case GDK_SCROLL_DOWN: factor = 1 / 1.1; break;
        // Scrolling up has a negative delta_y, so a delta of -1 equals one wheel step up, and
        // fractions give smaller steps.
        case GDK_SCROLL_SMOOTH: factor = std::pow(1.1, -event->delta_y); break;
        default: return false;
    }
    zoomAt(factor, event->x, event->y);
    return true;
}

void ZoomPanView::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::DrawingArea::on_size_allocate(allocation);
    // Emitted at later allocations too, so listeners must expect it more than once per picture.
    if (surface_ && allocation.get_width() > 1 && allocation.get_height() > 1) ready_.emit();
}

bool ZoomPanView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_source_rgb(0, 0, 0);
    cr->paint();
    if (!surface_) return true;
    // Translating before scaling keeps dx_ and dy_ in view pixels.
    cr->translate(dx_, dy_);
    cr->scale(scale_, scale_);
    // The surface may be decoded smaller than the picture's own size.
    cr->scale(double(pictureWidth_) / surface_->get_width(), double(pictureHeight_) / surface_->get_height());
    cr->set_source(surface_, 0, 0);
    cr->paint();
    return true;
}

}  // namespace korvel
