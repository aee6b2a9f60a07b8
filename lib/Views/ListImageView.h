#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Entities/IListEntity.h"
#include "Themes/ATheme.h"
#include "Views/ImageLoad.h"

namespace korvel {

// A round avatar: the entity's cached picture, or its initials on a coloured
// circle while there is none (or it cannot be read). Sized by its parent.
class ListImageView : public Gtk::DrawingArea {
public:
    ListImageView(std::shared_ptr<const IListEntity> entity, TextStyles initialsStyle);
    ~ListImageView() override;

    // Shows another entity (rows are reused while scrolling).
    void setEntity(std::shared_ptr<const IListEntity> entity);
    const std::shared_ptr<const IListEntity>& entity() const { return entity_; }
    // The placeholder text shown now ("" when a picture is shown).
    std::string shownInitials() const;
    bool showsPicture() const { return bool(picture_); }

    // Where the avatar asks the image cache; tests and the cache plug in here.
    // Returns the local file of `url` when cached; otherwise starts its download
    // and calls `ready` with the file once it is there.
    using ImageSource =
        std::function<std::optional<std::string>(const std::string& url, std::function<void(std::string)> ready)>;
    static void setImageSource(ImageSource source);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void refresh();
    void loadPicture(int side);
    void pictureLoaded(const Picture& picture, int side);

    std::shared_ptr<const IListEntity> entity_;
    TextStyles style_;
    std::string initials_;
    Cairo::RefPtr<Cairo::ImageSurface> picture_;
    std::string picturePath_;
    int pictureSide_ = 0;
    int loadingSide_ = 0;
    PictureLoader loader_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
