#include "ViewControllers/Screens.h"

#include "ViewControllers/GalleryViewController.h"
#include "ViewControllers/Navigation.h"

namespace korvel {

void registerScreens() {
    ScreenFactories& screens = screenFactories();
    screens.gallery = [](const FileAttachment& attachment) -> std::unique_ptr<Gtk::Widget> {
        return std::make_unique<GalleryViewController>(attachment);
    };
}

}  // namespace korvel
