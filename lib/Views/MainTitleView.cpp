#include "Views/MainTitleView.h"

#include <glibmm/main.h>

#include "EntityManagers/EntityManager.h"
#include "Service/Reachability.h"
#include "Views/Accessibility.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

MainTitleView::MainTitleView() {
    setTextStyle(*this, TextStyles::appBarLarge);
    set_xalign(0);
    set_ellipsize(Pango::ELLIPSIZE_END);
    listeners_.listen(NotifierEvent::loadingStarted, [this] { onLoadingStarted(); });
    listeners_.listen(NotifierEvent::loadingFinished, [this] { onLoadingFinished(); });
    listeners_.listen(NotifierEvent::reachabilityChanged, [this] { rebuild(); });
    // A title made while loading runs (a rebuilt window) animates like one that saw it start.
    if (EntityManager::instance().isLoading)
        onLoadingStarted();
    else
        rebuild();
}

MainTitleView::~MainTitleView() {
    listeners_.clear();
    timer_.disconnect();
}

void MainTitleView::rebuild() {
    // Out of reach says so instead of the product name, also over a loading
    // that cannot end while the service is away.
    const bool waiting = !Reachability::instance().reachable();
    if (waiting)
        set_text(uiText(Txt::waitingForNetwork));
    else
        set_text(loading_ ? uiText(Txt::loadingData) + std::string(dotCount_, '.') : std::string("korvel"));
    // A reader hears the change of state, not every step of the dots.
    if (waiting != waiting_ && get_parent())
        announce(*this, waiting ? uiText(Txt::waitingForNetwork) : loading_ ? uiText(Txt::loadingData) : "korvel");
    waiting_ = waiting;
}

void MainTitleView::onLoadingStarted() {
    if (loading_) return;
    loading_ = true;
    dotCount_ = 0;  // each loading starts without dots
    rebuild();
    timer_.disconnect();
    timer_ = Glib::signal_timeout().connect(
        [this] {
            dotCount_ = (dotCount_ + 1) % 4;
            rebuild();
            return true;
        },
        200);
}

void MainTitleView::onLoadingFinished() {
    if (!loading_) return;
    loading_ = false;
    timer_.disconnect();
    rebuild();
}

}  // namespace korvel
