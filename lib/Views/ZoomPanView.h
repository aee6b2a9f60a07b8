#pragma once

#include <cairomm/surface.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturezoom.h>

#include <limits>

namespace korvel {

// Where a picture of w × h pixels starts on a page of W × H: scaled to fit
// (at least 0.05), centred, and how far it may be panned beyond its edges.
struct PictureFit {
    double scale = 1;
    double dx = 0;
    double dy = 0;
    double horizontalMargin = 0;
    double verticalMargin = 0;
};
PictureFit fitPicture(double pageWidth, double pageHeight, double pictureWidth, double pictureHeight);

// A picture at its own pixel size under a zoom and pan: the scroll wheel (with
// or without Ctrl) and a pinch zoom between 0.05 and 2 times, dragging pans.
// Panning stops where the margins around the picture would leave the view.
class ZoomPanView : public Gtk::DrawingArea {
public:
    static constexpr double kMinScale = 0.05;
    static constexpr double kMaxScale = 2.0;

    ZoomPanView();

    // A picture of width × height pixels, decoded into `surface` (maybe
    // smaller: it is drawn stretched to that size). A null surface shows the
    // black page alone.
    void setPicture(Cairo::RefPtr<Cairo::ImageSurface> surface, int width, int height);
    bool hasPicture() const { return bool(surface_); }
    int pictureWidth() const { return pictureWidth_; }
    int pictureHeight() const { return pictureHeight_; }

    // view point = scale × picture point + (dx, dy)
    double scale() const { return scale_; }
    double dx() const { return dx_; }
    double dy() const { return dy_; }
    void setTransformation(double scale, double dx, double dy);
    void setMargins(double horizontal, double vertical);
    double horizontalMargin() const { return horizontalMargin_; }
    double verticalMargin() const { return verticalMargin_; }

    // Zooms by `factor` keeping the view point (x, y) in place.
    void zoomAt(double factor, double x, double y);
    void panBy(double x, double y);

    // Emitted when the view has a size and a picture (for the first fit).
    sigc::signal<void>& signalReady() { return ready_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_scroll_event(GdkEventScroll* event) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void clampTranslation();

    Cairo::RefPtr<Cairo::ImageSurface> surface_;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    double scale_ = 1, dx_ = 0, dy_ = 0;
    double horizontalMargin_ = std::numeric_limits<double>::infinity();
    double verticalMargin_ = std::numeric_limits<double>::infinity();
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    Glib::RefPtr<Gtk::GestureZoom> pinch_;
    double dragStartX_ = 0, dragStartY_ = 0;
    double pinchStartScale_ = 1;
    sigc::signal<void> ready_;
};

}  // namespace korvel
