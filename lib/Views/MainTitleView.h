#pragma once

#include <gtkmm/label.h>

#include "Service/NotifierManager.h"

namespace korvel {

// The main window's title: the product name, or "Loading data" with dots
// stepping every 200 ms while all lists are fetched, or "Waiting for network"
// while the service is out of reach.
class MainTitleView : public Gtk::Label {
public:
    MainTitleView();
    ~MainTitleView() override;

    bool loading() const { return loading_; }
    int dotCount() const { return dotCount_; }

private:
    void rebuild();
    void onLoadingStarted();
    void onLoadingFinished();

    bool loading_ = false;
    bool waiting_ = false;  // "Waiting for network" shows
    int dotCount_ = 0;
    sigc::connection timer_;
    ListenerRegistration listeners_;
};

}  // namespace korvel
